// The document model: one textblock per block of the projection, holding only text and the marks of its runs.
// Separators are not text: a block's "separator" attribute says whether a line feed follows it in the display text.
import { Schema } from 'prosemirror-model';

export const blockKinds = ['paragraph', 'heading', 'unorderedList', 'orderedList', 'blockquote', 'source', 'table'];

const elementOfKind = {
    paragraph: 'p',
    unorderedList: 'div',
    orderedList: 'div',
    blockquote: 'blockquote',
    source: 'pre',
    table: 'div',
};

function headingTag(level) {
    return `h${Math.min(Math.max(level, 1), 6)}`;
}

function blockSpec(kind) {
    return {
        content: 'text*',
        marks: '_',
        group: 'block',
        whitespace: 'pre',
        attrs: { level: { default: 0 }, separator: { default: '\n' } },
        toDOM(node) {
            const tag = kind === 'heading' ? headingTag(node.attrs.level) : elementOfKind[kind];
            return [tag, { 'data-kind': kind, 'data-level': String(node.attrs.level),
                           'data-separator': node.attrs.separator === '' ? 'none' : 'line' }, 0];
        },
        // The page reads back what the browser changed inside a block: the block keeps what its element says.
        parseDOM: [{
            tag: `[data-kind="${kind}"]`,
            preserveWhitespace: 'full',
            getAttrs(element) {
                return { level: Number(element.getAttribute('data-level')) || 0,
                         separator: element.getAttribute('data-separator') === 'none' ? '' : '\n' };
            },
        }],
    };
}

const nodes = { doc: { content: 'block+' } };
for (const kind of blockKinds)
    nodes[kind] = blockSpec(kind);
nodes.text = {};

// Links carry their destination only as data: a link in an editable page is never followed.
const marks = {
    strong: { toDOM: () => ['strong', 0], parseDOM: [{ tag: 'strong' }] },
    italic: { toDOM: () => ['em', 0], parseDOM: [{ tag: 'em' }] },
    strikethrough: { toDOM: () => ['s', 0], parseDOM: [{ tag: 's' }] },
    code: { toDOM: () => ['code', 0], parseDOM: [{ tag: 'code' }] },
    link: {
        attrs: { href: { default: '' } },
        inclusive: false,
        toDOM: mark => ['span', { class: 'link', 'data-href': mark.attrs.href }, 0],
        parseDOM: [{ tag: 'span.link', getAttrs: element => ({ href: element.getAttribute('data-href') || '' }) }],
    },
};

export const schema = new Schema({ nodes, marks });

// The marks of one run object of the block payload.
function marksOfRun(run) {
    const result = [];
    if (run.strong === true)
        result.push(schema.marks.strong.create());
    if (run.italic === true)
        result.push(schema.marks.italic.create());
    if (run.strikethrough === true)
        result.push(schema.marks.strikethrough.create());
    if (run.isInlineCode === true)
        result.push(schema.marks.code.create());
    if (typeof run.linkDestination === 'string')
        result.push(schema.marks.link.create({ href: run.linkDestination }));
    return result;
}

function asText(value) {
    return typeof value === 'string' ? value : '';
}

// The marked pieces of a block's text: runs may leave gaps (plain text) but never overlap.
export function textNodesOfBlock(block) {
    const text = asText(block.text);
    const runs = Array.isArray(block.runs) ? block.runs : [];
    const pieces = [];
    let at = 0;
    const sorted = runs
        .filter(run => Number.isInteger(run.from) && Number.isInteger(run.to) && run.from < run.to)
        .sort((a, b) => a.from - b.from);
    for (const run of sorted) {
        const from = Math.max(run.from, at);
        const to = Math.min(run.to, text.length);
        if (from >= to)
            continue;
        if (from > at)
            pieces.push(schema.text(text.slice(at, from)));
        pieces.push(schema.text(text.slice(from, to), marksOfRun(run)));
        at = to;
    }
    if (at < text.length)
        pieces.push(schema.text(text.slice(at)));
    return pieces;
}

export function nodeOfBlock(block) {
    const kind = blockKinds.includes(block.kind) ? block.kind : 'source';
    const level = Number.isInteger(block.level) ? block.level : 0;
    const separator = block.separator === '' ? '' : '\n';
    return schema.nodes[kind].create({ level, separator }, textNodesOfBlock(block));
}

// The single empty paragraph that stands in for a document without blocks, so that the caret has a place.
export function emptyDocument() {
    return schema.node('doc', null, [schema.nodes.paragraph.create({ level: 0, separator: '' })]);
}

export function documentOfBlocks(blocks) {
    if (blocks.length === 0)
        return emptyDocument();
    return schema.node('doc', null, blocks.map(nodeOfBlock));
}
