// The bundle's entry: the page object the application calls, the host connection and the test probe, all in the
// script world the application injected them into.
import { connectHost, HostMessages } from './host.js';
import { VisualPage } from './page.js';

const hostReady = connectHost();
// A page without a channel stays unusable, but its rejection must not surface as an unhandled error.
hostReady.catch(() => {});
globalThis.lumarooHostReady = hostReady;

const page = new VisualPage(document.getElementById('editor'), new HostMessages(hostReady));

globalThis.lumarooVisual = {
    load: argument => page.load(argument),
    freezeHistory: () => page.freezeHistory(),
    applyHistory: argument => page.applyHistory(argument),
    resumeHistory: () => page.resumeHistory(),
    resume: () => page.resume(),
};

globalThis.lumarooVisualProbe = {
    modelText: () => page.modelText(),
    domText: () => page.domText(),
    idle: () => page.idle(),
    blocks: () => page.blocks(),
    setSelection: (location, length) => page.setSelection(location, length),
    ping: token => page.ping(token),
    lastRefusal: () => page.lastRefusal(),
};
