// The scripted page of the web prototype's tests. It keeps the document the controller sent it as blocks and answers
// the controller's calls as a well-behaved page would, unless a test scripted another answer:
// `scripted.replies[method]` holds a reply, or a function of the argument that returns one or a promise of one.
// Every call is recorded in `scripted.calls`; `scripted.send(body)` posts a crafted message and returns its number,
// `scripted.post(body)` returns a promise of its reply.
"use strict";

globalThis.lumarooHostReady = new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects.lumarooHost));
});

(() => {
    const waiting = new Map();
    let nextNumber = 1;
    globalThis.lumarooHostReady.then((host) => {
        host.replied.connect((number, reply) => {
            const resolve = waiting.get(number);
            if (resolve) {
                waiting.delete(number);
                resolve(reply);
            }
        });
    });

    const displayText = (blocks) => blocks.map((block) => block.text + block.separator).join("");

    const scripted = {
        replies: {},
        calls: [],
        // What the page shows: the load payload's identity and blocks, updated by history steps.
        documentID: null,
        generation: null,
        revision: null,
        selection: {location: 0, length: 0},
        blocks: [],
        frozen: false,

        state(extra) {
            return Object.assign({
                documentID: this.documentID,
                generation: this.generation,
                revision: this.revision,
                composing: false,
                pending: 0,
                unconfirmed: false,
                selection: this.selection,
            }, extra || {});
        },
        audit(extra) {
            return this.state(Object.assign({
                auditMode: "dirty_and_affected",
                domConsistent: true,
                frozen: this.frozen,
                displayUTF16Count: displayText(this.blocks).length,
            }, extra || {}));
        },
        displayText() { return displayText(this.blocks); },

        send(body) {
            const number = nextNumber++;
            globalThis.lumarooHostReady.then((host) => host.post(number, body));
            return number;
        },
        post(body) {
            const number = nextNumber++;
            const reply = new Promise((resolve) => waiting.set(number, resolve));
            globalThis.lumarooHostReady.then((host) => host.post(number, body));
            return reply;
        },
    };

    const behaviour = {
        load(argument) {
            scripted.documentID = argument.documentID;
            scripted.generation = argument.generation;
            scripted.revision = argument.revision;
            scripted.selection = argument.selection;
            scripted.blocks = argument.blocks;
            scripted.frozen = false;
            return scripted.state({domConsistent: true, displayText: scripted.displayText()});
        },
        freezeHistory() {
            scripted.frozen = true;
            return scripted.audit();
        },
        applyHistory(argument) {
            for (const update of argument.updates) {
                scripted.blocks.splice(update.fromBlock, update.blockCount, ...update.blocks);
            }
            scripted.generation = argument.generation;
            scripted.revision = argument.revision;
            scripted.selection = argument.selection;
            return argument.compact ? scripted.audit()
                                    : scripted.state({domConsistent: true, frozen: true, displayText: scripted.displayText()});
        },
        resumeHistory() {
            scripted.frozen = false;
            return scripted.audit();
        },
        resume() {
            scripted.frozen = false;
            return {};
        },
    };

    globalThis.scripted = scripted;
    globalThis.lumarooVisual = {};
    for (const method of Object.keys(behaviour)) {
        globalThis.lumarooVisual[method] = (argument) => {
            scripted.calls.push({method, argument});
            const reply = Object.prototype.hasOwnProperty.call(scripted.replies, method) ? scripted.replies[method]
                                                                                          : behaviour[method];
            return typeof reply === "function" ? reply(argument) : reply;
        };
    }
})();
