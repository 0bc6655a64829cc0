// Builds the page's six script and style assets from the pinned npm packages:
//   node scripts/build-web-assets.mjs <node_modules folder> <output folder>
// KaTeX's style sheet gets its fonts as data URLs, because the page's policy allows fonts only from
// data:. Every text is checked so that it cannot end its inline <script> or <style> element early.
import { mkdirSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';

const [modules, output] = process.argv.slice(2);
if (!modules || !output) {
    console.error('usage: build-web-assets.mjs <node_modules> <output folder>');
    process.exit(2);
}

function fail(message) {
    console.error(`build-web-assets: ${message}`);
    process.exit(1);
}

function read(relative) {
    try {
        return readFileSync(join(modules, relative), 'utf8');
    } catch (error) {
        fail(`cannot read ${relative} (run scripts/install-deps): ${error.message}`);
    }
}

// An inline script ends at the first "</script"; after "<!--" a "<script" followed by a blank, "/" or
// ">" would even hide our own closing tag. "<\/script" means the same inside every string, template
// and regular-expression literal, so that one is rewritten; the other case stops the build.
function safeScript(name, text) {
    const escaped = text.replace(/<\/(script)/gi, '<\\/$1');
    if (escaped.includes('<!--') && /<script[\s/>]/i.test(escaped)) {
        fail(`${name} holds "<!--" and "<script": it would not end where the page expects`);
    }
    return escaped;
}

function safeStyle(name, text) {
    if (/<\/style/i.test(text)) {
        fail(`${name} holds "</style": it would end its style element early`);
    }
    return text;
}

// Each @font-face keeps one source: its woff2 file as a data URL (every engine we ship reads woff2).
function inlineKatexFonts(css) {
    const inlined = css.replace(/src:([^;}]*)/g, (declaration, sources) => {
        const woff2 = /url\(([^)]+\.woff2)\)/.exec(sources);
        if (!woff2) {
            fail(`a KaTeX @font-face has no woff2 source: ${declaration}`);
        }
        const font = readFileSync(join(modules, 'katex/dist', woff2[1]));
        return `src:url(data:font/woff2;base64,${font.toString('base64')}) format("woff2")`;
    });
    if (/url\((?!data:)/.test(inlined)) {
        fail('the KaTeX style sheet still refers to a file');
    }
    return inlined;
}

const assets = {
    'katex.min.js': safeScript('katex.min.js', read('katex/dist/katex.min.js')),
    'katex-inline.min.css': safeStyle('katex-inline.min.css', inlineKatexFonts(read('katex/dist/katex.min.css'))),
    'mermaid.min.js': safeScript('mermaid.min.js', read('mermaid/dist/mermaid.min.js')),
    'highlight.min.js': safeScript('highlight.min.js', read('@highlightjs/cdn-assets/highlight.min.js')),
    'hljs-github.min.css': safeStyle('hljs-github.min.css', read('@highlightjs/cdn-assets/styles/github.min.css')),
    'hljs-github-dark.min.css': safeStyle('hljs-github-dark.min.css',
                                          read('@highlightjs/cdn-assets/styles/github-dark.min.css')),
};

mkdirSync(output, { recursive: true });
for (const [name, text] of Object.entries(assets)) {
    const target = join(output, name);
    writeFileSync(`${target}.tmp`, text, 'utf8');
    renameSync(`${target}.tmp`, target);
}
