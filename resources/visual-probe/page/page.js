// The editing page: a ProseMirror view over the document's blocks. The page never holds the text of record: each
// change becomes one display edit sent to the application, one at a time, and counts only once its reply accepts
// it. Undo and redo belong to the application, which freezes the page and updates it in place.
import { EditorState, TextSelection } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { keymap } from 'prosemirror-keymap';
import { Fragment, Slice } from 'prosemirror-model';
import { schema, nodeOfBlock, documentOfBlocks, emptyDocument } from './schema.js';
import {
    blockAtDisplay, blockDisplayText, blockStart, blocksDisplayText, displayLength, displayOffsetOf, displayRangeOf,
    displayText, positionOfDisplayOffset, trimmedChange,
} from './display.js';

// Transactions the page makes itself from the application's blocks: never sent back as edits.
const canonicalMeta = 'lumarooCanonical';
const originMeta = 'lumarooOrigin';

function asString(value) {
    return typeof value === 'string' ? value : String(value);
}

function asIndex(value) {
    return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : null;
}

// The blocks that differ between two documents, found by node identity: ProseMirror shares every node a change
// did not touch, so [first, oldEnd) of `before` became [first, newEnd) of `after`.
function differingBlocks(before, after) {
    const shortest = Math.min(before.childCount, after.childCount);
    let first = 0;
    while (first < shortest && before.child(first) === after.child(first))
        ++first;
    let tail = 0;
    while (tail < shortest - first &&
           before.child(before.childCount - 1 - tail) === after.child(after.childCount - 1 - tail))
        ++tail;
    if (first === before.childCount && first === after.childCount)
        return null;
    return { first, oldEnd: before.childCount - tail, newEnd: after.childCount - tail };
}

// Where a transaction's steps changed its final document: the smallest position they touched.
function firstChangedPosition(transaction) {
    const maps = transaction.mapping.maps;
    let from = null;
    maps.forEach((map, index) => {
        map.forEach((_oldStart, _oldEnd, newStart) => {
            let start = newStart;
            for (let k = index + 1; k < maps.length; ++k)
                start = maps[k].map(start, -1);
            from = from === null ? start : Math.min(from, start);
        });
    });
    return from;
}

export class VisualPage {
    constructor(mount, messages) {
        this.messages = messages;
        this.documentID = '';
        this.generation = '';
        this.revision = '0';
        this.sequence = 1;
        this.queue = [];
        this.sending = false;
        this.epoch = 0;
        this.unconfirmed = false;
        this.frozen = false;
        this.barrierHeld = false;
        this.composition = null;
        this.compositionWaiters = [];
        this.drainWaiters = [];
        this.reportedBusy = false;
        this.lastRefusedReply = null;
        this.withoutBlocks = true;
        this.auditedNodes = new Set();
        this.focusedWhenFrozen = false;
        this.view = new EditorView(mount, {
            state: this.createState(emptyDocument(), null),
            dispatchTransaction: transaction => this.dispatch(transaction),
            editable: () => !this.frozen,
            attributes: { spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' },
            handlePaste: (_view, event) => this.paste(event),
            handleDrop: (view, event, _slice, moved) => this.drop(view, event, moved),
            handleDOMEvents: {
                beforeinput: (_view, event) => this.beforeInput(event),
                compositionstart: () => this.compositionStarted(),
                compositionend: () => this.compositionEnded(),
            },
        });
    }

    createState(doc, selection) {
        const bindings = {
            'Mod-z': () => this.requestHistory('undo'),
            'Mod-Shift-z': () => this.requestHistory('redo'),
            'Mod-Shift-Z': () => this.requestHistory('redo'),
            'Mod-y': () => this.requestHistory('redo'),
            'Enter': (state, dispatch) => this.splitBlock(state, dispatch),
            'Shift-Enter': (state, dispatch) => this.splitBlock(state, dispatch),
            'Backspace': (state, dispatch) => this.joinBackward(state, dispatch),
            'Delete': (state, dispatch) => this.joinForward(state, dispatch),
        };
        const state = EditorState.create({ doc, plugins: [keymap(bindings)] });
        if (!selection)
            return state;
        return state.apply(state.tr.setSelection(this.selectionOf(doc, selection)));
    }

    // ----- what the application reads

    identity(kind) {
        return { documentID: this.documentID, generation: this.generation, kind };
    }

    isComposing() {
        return this.composition !== null || this.view.composing;
    }

    stateFields() {
        const state = this.view.state;
        return {
            documentID: this.documentID,
            generation: this.generation,
            revision: this.revision,
            composing: this.isComposing(),
            pending: this.queue.length,
            unconfirmed: this.unconfirmed,
            selection: displayRangeOf(state.doc, state.selection),
        };
    }

    modelText() {
        return displayText(this.view.state.doc);
    }

    domText() {
        let text = '';
        for (const child of this.view.dom.childNodes) {
            if (child.nodeType === Node.ELEMENT_NODE)
                text += child.textContent + (child.getAttribute('data-separator') === 'none' ? '' : '\n');
            else if (child.nodeType === Node.TEXT_NODE)
                text += child.data;
        }
        return text;
    }

    blocks() {
        const result = [];
        const doc = this.view.state.doc;
        if (this.withoutBlocks && doc.childCount === 1 && doc.firstChild.content.size === 0)
            return result;
        doc.forEach(node => {
            result.push({ kind: node.type.name, level: node.attrs.level, text: node.textContent,
                          separator: node.attrs.separator });
        });
        return result;
    }

    idle() {
        return this.queue.length === 0 && !this.sending && !this.isComposing() && !this.barrierHeld;
    }

    lastRefusal() {
        return this.lastRefusedReply;
    }

    // Places the caret where the next keys go: the editor takes the focus.
    setSelection(location, length) {
        const doc = this.view.state.doc;
        this.view.focus();
        this.view.dispatch(this.view.state.tr.setSelection(this.selectionOf(doc, { location, length })));
    }

    ping(token) {
        return this.messages.post({ ...this.identity('benchmarkPing'), token });
    }

    selectionOf(doc, range) {
        const location = asIndex(range && range.location) ?? 0;
        const length = asIndex(range && range.length) ?? 0;
        const total = displayLength(doc);
        const from = Math.min(location, total);
        const to = Math.min(from + length, total);
        return TextSelection.create(doc, positionOfDisplayOffset(doc, from), positionOfDisplayOffset(doc, to));
    }

    // ----- the application's calls

    load(payload) {
        this.epoch += 1;
        this.sending = false;
        this.queue = [];
        this.composition = null;
        this.releaseCompositionWaiters();
        this.releaseDrainWaiters();
        this.documentID = asString(payload.documentID);
        this.generation = asString(payload.generation);
        this.revision = asString(payload.revision);
        this.sequence = 1;
        this.unconfirmed = false;
        this.barrierHeld = false;
        this.reportedBusy = false;
        const blocks = Array.isArray(payload.blocks) ? payload.blocks : [];
        this.withoutBlocks = blocks.length === 0;
        const doc = documentOfBlocks(blocks);
        this.view.updateState(this.createState(doc, payload.selection));
        this.setFrozen(false);
        this.markAudited();
        const text = this.modelText();
        return { ...this.stateFields(), domConsistent: this.domText() === text, displayText: text };
    }

    freezeHistory() {
        this.setFrozen(true);
        return { ...this.stateFields(), ...this.audit(true) };
    }

    applyHistory(payload) {
        if (asString(payload.documentID) !== this.documentID)
            throw new Error('the history update is for another document');
        if (asString(payload.previousGeneration) !== this.generation)
            throw new Error('the history update was made for another generation of the page');
        const updates = Array.isArray(payload.updates) ? payload.updates : [];
        const before = this.view.state.doc;
        const children = [];
        if (!this.withoutBlocks)
            before.forEach(node => children.push(node));
        for (const update of updates) {
            const from = asIndex(update.fromBlock);
            const count = asIndex(update.blockCount);
            if (from === null || count === null || from + count > children.length)
                throw new Error('a history update names blocks the page does not have');
            const held = children.slice(from, from + count).map(blockDisplayText).join('');
            if (held !== asString(update.expected))
                throw new Error('the page does not hold the text a history update replaces');
            const blocks = Array.isArray(update.blocks) ? update.blocks : [];
            children.splice(from, count, ...blocks.map(nodeOfBlock));
        }
        this.withoutBlocks = children.length === 0;
        const doc = this.withoutBlocks ? emptyDocument() : schema.node('doc', null, children);
        const changed = differingBlocks(before, doc);
        const transaction = this.view.state.tr;
        if (changed) {
            const start = blockStart(before, changed.first).position;
            const end = blockStart(before, changed.oldEnd).position;
            const nodes = [];
            for (let k = changed.first; k < changed.newEnd; ++k)
                nodes.push(doc.child(k));
            transaction.replaceWith(start, end, nodes);
        }
        transaction.setSelection(this.selectionOf(transaction.doc, payload.selection));
        transaction.setMeta(canonicalMeta, true);
        this.view.updateState(this.view.state.apply(transaction));
        this.epoch += 1;
        this.sending = false;
        this.queue = [];
        this.generation = asString(payload.generation);
        this.revision = asString(payload.revision);
        this.sequence = 1;
        if (payload.compact === true)
            return { ...this.stateFields(), ...this.audit(true) };
        const text = this.modelText();
        const consistent = this.domText() === text;
        this.markAudited();
        return { ...this.stateFields(), domConsistent: consistent, frozen: true, displayText: text };
    }

    resumeHistory() {
        this.setFrozen(false);
        const reply = { ...this.stateFields(), ...this.audit(false) };
        this.pump();
        return reply;
    }

    resume() {
        this.setFrozen(false);
        this.pump();
        return {};
    }

    // A frozen editor is not editable, and the browser takes the focus from it: it gets the focus back when it
    // thaws, so that the writer's next keys still reach it.
    setFrozen(frozen) {
        if (frozen && !this.frozen)
            this.focusedWhenFrozen = this.view.hasFocus();
        const thawing = !frozen && this.frozen;
        this.frozen = frozen;
        this.view.setProps({});
        if (thawing && this.focusedWhenFrozen) {
            this.focusedWhenFrozen = false;
            this.view.focus();
        }
    }

    // ----- audits

    markAudited() {
        this.auditedNodes = new Set();
        this.view.state.doc.forEach(node => this.auditedNodes.add(node));
    }

    // Compares with the model the DOM of the blocks that changed since the last audit (edited by the user or
    // updated by the application): only they can have drifted.
    auditedConsistency() {
        const doc = this.view.state.doc;
        const elements = this.view.dom.childNodes;
        let consistent = elements.length === doc.childCount;
        let position = 0;
        doc.forEach(node => {
            if (consistent && !this.auditedNodes.has(node)) {
                const element = this.view.nodeDOM(position);
                const separator = node.attrs.separator === '' ? 'none' : 'line';
                consistent = !!element && element.parentNode === this.view.dom &&
                    element.textContent === node.textContent && element.getAttribute('data-separator') === separator;
            }
            position += node.nodeSize;
        });
        this.markAudited();
        return consistent;
    }

    audit(frozen) {
        return {
            auditMode: 'dirty_and_affected',
            domConsistent: this.auditedConsistency(),
            frozen,
            displayUTF16Count: displayLength(this.view.state.doc),
        };
    }

    // ----- the user's input

    // The request waits until the edits typed before it have their replies: the application freezes the page
    // for the step and refuses it while input is pending.
    requestHistory(action) {
        if (this.frozen)
            return true;
        const epoch = this.epoch;
        this.whenDrained().then(() => {
            if (epoch === this.epoch && !this.frozen)
                this.messages.post({ ...this.identity('history'), action });
        });
        return true;
    }

    whenDrained() {
        if (!this.sending && (this.queue.length === 0 || this.unconfirmed))
            return Promise.resolve();
        return new Promise(resolve => this.drainWaiters.push(resolve));
    }

    releaseDrainWaiters() {
        const waiters = this.drainWaiters;
        this.drainWaiters = [];
        for (const resolve of waiters)
            resolve();
    }

    // Chromium's own undo would change the DOM behind the model's back.
    beforeInput(event) {
        if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') {
            event.preventDefault();
            return true;
        }
        return false;
    }

    splitBlock(state, dispatch) {
        const parent = state.selection.$from.parent;
        if (parent.type.name === 'source') {
            dispatch(state.tr.insertText('\n').scrollIntoView());
            return true;
        }
        if (parent.type.name !== 'paragraph')
            return true;
        const transaction = state.tr;
        if (!state.selection.empty)
            transaction.deleteSelection();
        transaction.split(transaction.selection.from, 1, [{ type: schema.nodes.paragraph,
                                                             attrs: { level: 0, separator: '\n' } }]);
        dispatch(transaction.scrollIntoView());
        return true;
    }

    joinBackward(state, dispatch) {
        const selection = state.selection;
        if (!selection.empty) {
            dispatch(state.tr.deleteSelection().scrollIntoView());
            return true;
        }
        const cursor = selection.$from;
        if (cursor.parentOffset > 0)
            return false;
        if (cursor.index(0) > 0)
            dispatch(state.tr.join(cursor.before(1)).scrollIntoView());
        return true;
    }

    joinForward(state, dispatch) {
        const selection = state.selection;
        if (!selection.empty) {
            dispatch(state.tr.deleteSelection().scrollIntoView());
            return true;
        }
        const cursor = selection.$from;
        if (cursor.parentOffset < cursor.parent.content.size)
            return false;
        if (cursor.index(0) < state.doc.childCount - 1)
            dispatch(state.tr.join(cursor.after(1)).scrollIntoView());
        return true;
    }

    // Plain text only: markup from the clipboard would bring no-break spaces and structure nobody typed.
    paste(event) {
        const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
        if (!this.frozen)
            this.insertPlainText(this.view.state.tr, text);
        return true;
    }

    drop(view, event, moved) {
        event.preventDefault();
        const text = event.dataTransfer ? event.dataTransfer.getData('text/plain') : '';
        const target = view.posAtCoords({ left: event.clientX, top: event.clientY });
        if (this.frozen || !target || text === '')
            return true;
        const transaction = view.state.tr;
        if (moved)
            transaction.deleteSelection();
        const position = transaction.mapping.map(target.pos);
        transaction.setSelection(TextSelection.create(transaction.doc, position));
        this.insertPlainText(transaction, text);
        return true;
    }

    insertPlainText(transaction, raw) {
        const text = raw.replace(/\r\n?/g, '\n');
        if (text === '' && transaction.selection.empty)
            return;
        const parent = transaction.selection.$from.parent;
        if (!text.includes('\n') || parent.type.name === 'source') {
            transaction.insertText(text);
        } else {
            const paragraphs = text.split('\n').map(line =>
                schema.nodes.paragraph.create({ level: 0, separator: '\n' }, line === '' ? [] : [schema.text(line)]));
            transaction.replaceSelection(new Slice(Fragment.from(paragraphs), 1, 1));
        }
        transaction.setMeta(originMeta, 'paste');
        this.view.dispatch(transaction.scrollIntoView());
    }

    compositionStarted() {
        if (this.composition === null && !this.frozen) {
            const state = this.view.state;
            this.composition = { doc: state.doc, selection: displayRangeOf(state.doc, state.selection) };
            this.reportState();
        }
        return false;
    }

    compositionEnded() {
        if (this.composition !== null)
            setTimeout(() => this.finishComposition(), 0);
        return false;
    }

    // ProseMirror reads the composed text a moment after compositionend; the whole composition then becomes one
    // edit of the input method.
    finishComposition() {
        if (this.composition === null)
            return;
        if (this.view.composing) {
            setTimeout(() => this.finishComposition(), 10);
            return;
        }
        const observer = this.view.domObserver;
        if (observer && typeof observer.flush === 'function')
            observer.flush();
        const started = this.composition;
        this.composition = null;
        const state = this.view.state;
        const changed = differingBlocks(started.doc, state.doc);
        if (changed) {
            const edit = this.editOf(started.doc, state.doc, changed, started.selection.location, 'inputMethod',
                                     started.selection, displayRangeOf(state.doc, state.selection));
            // The composed text is in the page already and cannot be taken back: input the application could
            // not take holds every later edit until a load.
            if (edit === false)
                this.unconfirmed = true;
            else if (edit)
                this.queue.push(edit);
        }
        this.reportState();
        this.releaseCompositionWaiters();
        this.pump();
    }

    releaseCompositionWaiters() {
        const waiters = this.compositionWaiters;
        this.compositionWaiters = [];
        for (const resolve of waiters)
            resolve();
    }

    compositionDone() {
        if (this.composition === null)
            return Promise.resolve();
        return new Promise(resolve => this.compositionWaiters.push(resolve));
    }

    reportState() {
        const fields = this.stateFields();
        this.reportedBusy = fields.composing || fields.pending > 0;
        this.messages.post({ ...this.identity('state'), composing: fields.composing, pending: fields.pending,
                             unconfirmed: fields.unconfirmed, selection: fields.selection });
    }

    // ----- transactions

    dispatch(transaction) {
        const view = this.view;
        if (this.frozen) {
            return;
        }
        if (!transaction.docChanged || transaction.getMeta(canonicalMeta)) {
            view.updateState(view.state.apply(transaction));
            return;
        }
        const before = transaction.before;
        this.normalizeSeparators(transaction);
        const changed = differingBlocks(before, transaction.doc);
        if (!changed) {
            view.updateState(view.state.apply(transaction));
            return;
        }
        if (this.composition !== null || view.composing) {
            view.updateState(view.state.apply(transaction));
            return;
        }
        const hintPosition = firstChangedPosition(transaction);
        const hint = hintPosition === null ? 0 : displayOffsetOf(transaction.doc, hintPosition).offset;
        const origin = transaction.getMeta(originMeta) === 'paste' ? 'paste' : 'visual';
        const edit = this.editOf(before, transaction.doc, changed, hint, origin,
                                 displayRangeOf(before, view.state.selection),
                                 displayRangeOf(transaction.doc, transaction.selection));
        if (edit === false)
            return;
        view.updateState(view.state.apply(transaction));
        if (edit) {
            this.queue.push(edit);
            this.pump();
        }
    }

    // Every block but the last is followed by a line feed; the last keeps the document's own ending.
    normalizeSeparators(transaction) {
        const oldDoc = transaction.before;
        const lastSeparator = this.withoutBlocks ? '' : oldDoc.lastChild.attrs.separator;
        const doc = transaction.doc;
        const changed = differingBlocks(oldDoc, doc);
        if (!changed)
            return;
        const last = doc.childCount - 1;
        const indices = [];
        for (let k = changed.first; k < Math.min(changed.newEnd, last); ++k)
            indices.push(k);
        indices.push(last);
        const fixes = [];
        for (const index of indices) {
            const wanted = index === last ? lastSeparator : '\n';
            if (doc.child(index).attrs.separator !== wanted)
                fixes.push([blockStart(doc, index).position, wanted]);
        }
        for (const [position, wanted] of fixes)
            transaction.setNodeAttribute(position, 'separator', wanted);
    }

    // The display edit that turns `before` into `after`, null when the display text did not change, or false when
    // the change joins or splits blocks other than paragraphs (the projection could not take it).
    editOf(before, after, changed, hint, origin, selectionBefore, selectionAfter) {
        const base = blockStart(before, changed.first).display;
        const oldText = blocksDisplayText(before, changed.first, changed.oldEnd);
        const newText = blocksDisplayText(after, changed.first, changed.newEnd);
        const change = trimmedChange(oldText, newText, hint - base);
        if (change.expected === '' && change.replacement === '')
            return null;
        const location = base + change.location;
        const blockID = blockAtDisplay(before, location);
        const lastOld = blockAtDisplay(before, location + change.expected.length);
        const lastNew = blockAtDisplay(after, location + change.replacement.length);
        const structural = before.childCount !== after.childCount || lastOld !== blockID;
        const edit = {
            range: { location, length: change.expected.length },
            expected: change.expected,
            replacement: change.replacement,
            selectionBefore,
            selectionAfter,
            blockID,
            origin,
            blockDelta: after.childCount - before.childCount,
            blockSpan: lastOld - blockID + 1,
        };
        if (!structural)
            return edit;
        for (let k = blockID; k <= lastOld; ++k) {
            if (before.child(k).type.name !== 'paragraph')
                return false;
        }
        for (let k = blockAtDisplay(after, location); k <= lastNew; ++k) {
            if (after.child(k).type.name !== 'paragraph')
                return false;
        }
        edit.structural = true;
        edit.structuralBlockCount = lastOld - blockID + 1;
        return edit;
    }

    // ----- sending

    async pump() {
        if (this.sending)
            return;
        this.sending = true;
        const epoch = this.epoch;
        try {
            while (this.queue.length > 0 && !this.unconfirmed && !this.frozen && this.composition === null) {
                const edit = this.queue[0];
                const body = {
                    ...this.identity('edit'),
                    baseRevision: this.revision,
                    sequence: String(this.sequence),
                    range: edit.range,
                    expected: edit.expected,
                    replacement: edit.replacement,
                    selectionBefore: edit.selectionBefore,
                    selectionAfter: edit.selectionAfter,
                    blockID: edit.blockID,
                    origin: edit.origin,
                };
                if (edit.structural) {
                    body.structural = true;
                    body.structuralBlockCount = edit.structuralBlockCount;
                }
                const reply = await this.messages.post(body);
                if (epoch !== this.epoch)
                    return;
                if (!reply || reply.accepted !== true) {
                    this.unconfirmed = true;
                    this.lastRefusedReply = reply || null;
                    break;
                }
                this.queue.shift();
                this.sequence += 1;
                this.revision = asString(reply.revision);
                await this.compositionDone();
                if (epoch !== this.epoch)
                    return;
                await this.adoptBlocks(reply, edit, epoch);
                if (epoch !== this.epoch)
                    return;
            }
            if (this.queue.length === 0 && this.reportedBusy && !this.isComposing())
                this.reportState();
        } finally {
            if (epoch === this.epoch) {
                this.sending = false;
                if (this.queue.length === 0 || this.unconfirmed || this.frozen)
                    this.releaseDrainWaiters();
            }
        }
    }

    // The page index of a block of the reply, past the edits made in the page since: null when one of them
    // touched it (its own reply brings it).
    mappedBlockIndex(index) {
        let mapped = index;
        for (const later of this.queue) {
            if (mapped < later.blockID)
                continue;
            if (mapped < later.blockID + later.blockSpan)
                return null;
            mapped += later.blockDelta;
        }
        return mapped;
    }

    // The transaction that gives the page's blocks the kinds, levels, separators and marks of the reply's
    // blocks, or null when they have them already. Blocks whose text the page no longer holds are left alone.
    canonicalTransaction(reply, edit) {
        const blocks = Array.isArray(reply.blocks) ? reply.blocks : [];
        const state = this.view.state;
        const doc = state.doc;
        const structure = reply.structure;
        if (structure && typeof structure === 'object' && this.queue.length === 0) {
            const from = asIndex(structure.fromBlock);
            const count = asIndex(structure.blockCount);
            const pageEnd = from === null || count === null ? -1 : from + count + edit.blockDelta;
            if (from !== null && count !== null && blocks.length !== count + edit.blockDelta &&
                pageEnd >= from && pageEnd <= doc.childCount) {
                // The page split or joined otherwise than the projection: its blocks there give way to the reply's.
                const nodes = blocks.map(nodeOfBlock);
                const held = blocksDisplayText(doc, from, pageEnd);
                if (held !== nodes.map(blockDisplayText).join(''))
                    return null;
                const transaction = state.tr.replaceWith(blockStart(doc, from).position,
                                                         blockStart(doc, pageEnd).position, nodes);
                return transaction.setMeta(canonicalMeta, true);
            }
        }
        const transaction = state.tr;
        for (const block of blocks) {
            const id = asIndex(block.id);
            const index = id === null ? null : this.mappedBlockIndex(id);
            if (index === null || index >= doc.childCount)
                continue;
            const current = doc.child(index);
            const wanted = nodeOfBlock(block);
            if (current.eq(wanted) || current.textContent !== wanted.textContent)
                continue;
            const position = blockStart(doc, index).position;
            transaction.setNodeMarkup(position, wanted.type, wanted.attrs);
            transaction.removeMark(position + 1, position + 1 + current.content.size, null);
            let offset = position + 1;
            wanted.forEach(child => {
                for (const mark of child.marks)
                    transaction.addMark(offset, offset + child.nodeSize, mark);
                offset += child.nodeSize;
            });
        }
        if (!transaction.docChanged)
            return null;
        return transaction.setMeta(canonicalMeta, true);
    }

    async adoptBlocks(reply, edit, epoch) {
        if (this.canonicalTransaction(reply, edit) === null)
            return;
        this.barrierHeld = true;
        try {
            const acquired = await this.messages.post({ ...this.identity('barrier'), action: 'acquire',
                                                        baseRevision: this.revision });
            if (epoch !== this.epoch)
                return;
            if (!acquired || acquired.accepted !== true) {
                this.unconfirmed = true;
                this.lastRefusedReply = acquired || null;
                return;
            }
            // Typing may have gone on while the barrier was asked for: the transaction is made anew.
            const transaction = this.canonicalTransaction(reply, edit);
            if (transaction !== null)
                this.view.updateState(this.view.state.apply(transaction));
            await this.messages.post({ ...this.identity('barrier'), action: 'release' });
        } finally {
            if (epoch === this.epoch)
                this.barrierHeld = false;
        }
    }
}
