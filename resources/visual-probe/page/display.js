// The display text as the model holds it: every block's text followed by its separator. Offsets are UTF-16 units,
// which is what ProseMirror counts inside a text-only block, so a block's display length is its content size plus
// its separator.

export function blockDisplayLength(node) {
    return node.content.size + node.attrs.separator.length;
}

export function blockDisplayText(node) {
    return node.textContent + node.attrs.separator;
}

export function displayText(doc) {
    let text = '';
    doc.forEach(node => { text += blockDisplayText(node); });
    return text;
}

export function displayLength(doc) {
    let length = 0;
    doc.forEach(node => { length += blockDisplayLength(node); });
    return length;
}

// The display text of the blocks from `from` up to but not including `to`.
export function blocksDisplayText(doc, from, to) {
    let text = '';
    for (let index = from; index < to; ++index)
        text += blockDisplayText(doc.child(index));
    return text;
}

// Where block `index` starts, in the document (position before it) and in the display text.
export function blockStart(doc, index) {
    let position = 0;
    let display = 0;
    for (let k = 0; k < index; ++k) {
        const node = doc.child(k);
        position += node.nodeSize;
        display += blockDisplayLength(node);
    }
    return { position, display };
}

// The block index and display offset of a document position. A position between blocks counts as the start of
// the block after it (the end of the document as the end of the last block's text).
export function displayOffsetOf(doc, position) {
    const resolved = doc.resolve(position);
    if (resolved.depth === 0) {
        const index = resolved.index(0);
        if (index >= doc.childCount) {
            const last = doc.childCount - 1;
            return { index: last, offset: blockStart(doc, last).display + doc.child(last).content.size };
        }
        return { index, offset: blockStart(doc, index).display };
    }
    const index = resolved.index(0);
    return { index, offset: blockStart(doc, index).display + resolved.parentOffset };
}

export function displayRangeOf(doc, selection) {
    const from = displayOffsetOf(doc, selection.from).offset;
    const to = displayOffsetOf(doc, selection.to).offset;
    return { location: from, length: Math.max(0, to - from) };
}

// The document position of a display offset: inside the block that holds it, a separator's offset being the end
// of its block's text.
export function positionOfDisplayOffset(doc, offset) {
    let position = 0;
    let display = 0;
    for (let k = 0; k < doc.childCount; ++k) {
        const node = doc.child(k);
        const length = blockDisplayLength(node);
        if (offset < display + length || k === doc.childCount - 1)
            return position + 1 + Math.min(Math.max(offset - display, 0), node.content.size);
        position += node.nodeSize;
        display += length;
    }
    return 0;
}

// The block whose display start is the last at or before `offset`, as the projection looks blocks up.
export function blockAtDisplay(doc, offset) {
    let display = 0;
    let found = 0;
    for (let k = 0; k < doc.childCount; ++k) {
        if (display > offset)
            break;
        found = k;
        display += blockDisplayLength(doc.child(k));
    }
    return found;
}

function isHighSurrogate(code) {
    return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code) {
    return code >= 0xdc00 && code <= 0xdfff;
}

// The one change between two display texts that agree outside [start, oldEnd) / [start, newEnd): trimmed to what
// differs, never starting after `hint` (where the transaction changed the document) so that an inserted line feed
// stays in the block where it was typed, and never cutting a surrogate pair.
export function trimmedChange(oldText, newText, hint) {
    let prefix = 0;
    const limit = Math.min(oldText.length, newText.length, Math.max(hint, 0));
    while (prefix < limit && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix))
        ++prefix;
    if (prefix > 0 && isHighSurrogate(oldText.charCodeAt(prefix - 1)))
        --prefix;
    let suffix = 0;
    while (suffix < oldText.length - prefix && suffix < newText.length - prefix &&
           oldText.charCodeAt(oldText.length - 1 - suffix) === newText.charCodeAt(newText.length - 1 - suffix))
        ++suffix;
    if (suffix > 0 && isLowSurrogate(oldText.charCodeAt(oldText.length - suffix)))
        --suffix;
    return {
        location: prefix,
        expected: oldText.slice(prefix, oldText.length - suffix),
        replacement: newText.slice(prefix, newText.length - suffix),
    };
}
