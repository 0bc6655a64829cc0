// Builds the visual editing page's one script from our page modules and the pinned ProseMirror packages:
//   node scripts/build-visual-probe.mjs <node_modules folder> <entry module> <output file>
// The result is a single classic script for Chromium 102, injected into the page's own script world; the page's
// policy allows no script to load by itself.
import { createRequire } from 'node:module';
import { mkdirSync, renameSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';

const [modules, entry, output] = process.argv.slice(2);
if (!modules || !entry || !output) {
    console.error('usage: build-visual-probe.mjs <node_modules> <entry module> <output file>');
    process.exit(2);
}

let esbuild;
try {
    esbuild = createRequire(join(resolve(modules), 'package.json'))('esbuild');
} catch (error) {
    console.error(`build-visual-probe: cannot load esbuild (run scripts/install-deps): ${error.message}`);
    process.exit(1);
}

mkdirSync(dirname(output), { recursive: true });
try {
    await esbuild.build({
        entryPoints: [entry],
        outfile: `${output}.tmp`,
        bundle: true,
        format: 'iife',
        target: 'chrome102',
        platform: 'browser',
        nodePaths: [resolve(modules)],
        legalComments: 'inline',
        logLevel: 'warning',
    });
} catch (error) {
    console.error(`build-visual-probe: ${error.message}`);
    process.exit(1);
}
renameSync(`${output}.tmp`, output);
