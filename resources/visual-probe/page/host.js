// The channel to the application: every message gets a number, and the host answers it exactly once through its
// "replied" signal with the same number.
/* global QWebChannel, qt */

export function connectHost() {
    return new Promise((resolve, reject) => {
        if (typeof QWebChannel !== 'function' || typeof qt === 'undefined' || !qt.webChannelTransport) {
            reject(new Error('no web channel in this world'));
            return;
        }
        new QWebChannel(qt.webChannelTransport, channel => resolve(channel.objects.lumarooHost));
    });
}

export class HostMessages {
    constructor(hostReady) {
        this.hostReady = hostReady;
        this.nextNumber = 1;
        this.waiting = new Map();
        this.connected = hostReady.then(host => {
            host.replied.connect((number, reply) => {
                const resolve = this.waiting.get(number);
                if (resolve === undefined)
                    return;
                this.waiting.delete(number);
                resolve(reply);
            });
            return host;
        });
    }

    async post(body) {
        const host = await this.connected;
        const number = this.nextNumber++;
        return new Promise(resolve => {
            this.waiting.set(number, resolve);
            host.post(number, body);
        });
    }
}
