/*
 * Runs QtKeychain jobs on one worker thread shared by all stores. Reading, saving and deleting
 * post a job and block on a future until it ends; presence refreshes and moves post jobs with
 * callbacks and return at once. Those callbacks run on the worker thread, so they post their
 * results back to the object's own thread before touching the presence cache. hasAPIKey() answers
 * from that cache, and setPresence() signals when an entry is new or changes.
 */
#include "ai/keychain/SecretServiceAIKeychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <future>
#include <memory>

namespace lumaroo {

namespace {

enum class JobKind { read, write, remove };

struct JobOutcome {
    bool succeeded = false;
    QByteArray data; // what a read found
};

// Runs one QtKeychain job on the keychain thread and hands its outcome to `done` there.
void startJob(QObject* worker, JobKind kind, const QString& service, const QString& account, const QByteArray& data,
              std::function<void(JobOutcome)> done)
{
    // The job is created inside the queued call so that it belongs to the worker thread and runs
    // on its event loop. The lambda copies its arguments because it runs after this function may
    // have returned.
    QMetaObject::invokeMethod(
        worker,
        [=] {
            QKeychain::Job* job = nullptr;
            switch (kind) {
            case JobKind::read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case JobKind::write: {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setBinaryData(data);
                job = write;
                break;
            }
            case JobKind::remove:
                job = new QKeychain::DeletePasswordJob(service);
                break;
            }
            job->setKey(account);
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            // The job deletes itself after finishing, so whatever is needed from it is copied into
            // the outcome here. The cast below holds for read jobs only, hence the check of
            // `kind`; the other kinds leave `data` empty.
            QObject::connect(job, &QKeychain::Job::finished, job, [done, kind](QKeychain::Job* finished) {
                JobOutcome outcome{finished->error() == QKeychain::NoError, {}};
                if (outcome.succeeded && kind == JobKind::read)
                    outcome.data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
                done(outcome);
            });
            job->start();
        },
        Qt::QueuedConnection);
}

// The calling thread waits for the job on a future, never in a nested event loop.
JobOutcome waitForJob(QObject* worker, JobKind kind, const QString& service, const QString& account,
                      const QByteArray& data = {})
{
    // Shared because std::function needs a copyable callable and a std::promise cannot be copied.
    // This function must not be called on the keychain thread: the queued job could not start
    // while that thread waits for it.
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    std::future<JobOutcome> future = promise->get_future();
    startJob(worker, kind, service, account, data, [promise](JobOutcome outcome) { promise->set_value(outcome); });
    return future.get();
}

// The one keychain thread of the process. The Secret Service library keeps its session connection with the thread
// that opened it first, so every store must use the same thread, and it lives until the application object goes.
QObject* keychainWorker()
{
    // The static is set up once, by the first caller; later stores get the same worker.
    static QObject* worker = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("AI keychain"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        // qAddPostRoutine takes a plain function, so the lambda cannot capture the thread and gets
        // it through keychainWorker() again. Waiting after quit() lets a running job handler
        // return before the application object is gone.
        qAddPostRoutine([] {
            QThread* running = keychainWorker()->thread();
            running->quit();
            running->wait();
        });
        return object;
    }();
    return worker;
}

} // namespace

SecretServiceAIKeychain::SecretServiceAIKeychain(QString service, QObject* parent)
    : AIKeychain(parent), m_service(std::move(service)), m_worker(keychainWorker())
{
}

SecretServiceAIKeychain::~SecretServiceAIKeychain() = default;

std::optional<QString> SecretServiceAIKeychain::readAPIKey(const QString& account)
{
    const JobOutcome outcome = waitForJob(m_worker, JobKind::read, m_service, account);
    // Invalid UTF-8 decodes to replacement characters, so encoding the result again gives other
    // bytes: a lone FF comes back as EF BF BD and the comparison fails.
    const QString key = QString::fromUtf8(outcome.data);
    // Bytes that are not UTF-8 are no key.
    const bool found = outcome.succeeded && key.toUtf8() == outcome.data;
    // An empty stored item is still returned as found, but counts as absent for hasAPIKey().
    setPresence(account, found && !key.isEmpty());
    if (!found)
        return std::nullopt;
    return key;
}

bool SecretServiceAIKeychain::saveAPIKey(const QString& key, const QString& account)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        deleteAPIKey(account);
        return true;
    }
    // A write replaces an existing item of the same service and account in place.
    const bool saved = waitForJob(m_worker, JobKind::write, m_service, account, trimmed.toUtf8()).succeeded;
    // After a failed write the cache keeps its entry, since an older key may still be stored.
    if (saved)
        setPresence(account, true);
    return saved;
}

void SecretServiceAIKeychain::deleteAPIKey(const QString& account)
{
    waitForJob(m_worker, JobKind::remove, m_service, account);
    setPresence(account, false);
}

bool SecretServiceAIKeychain::hasAPIKey(const QString& account)
{
    const auto known = m_presence.constFind(account);
    // A missing entry means "not read yet", which differs from a cached false and is what starts a
    // read.
    if (known != m_presence.constEnd())
        return *known;
    refreshPresence(account);
    return false;
}

void SecretServiceAIKeychain::refreshPresence(const QString& account)
{
    // One background read per account at a time, however often hasAPIKey() is asked before the
    // answer arrives.
    if (m_presencePending.contains(account))
        return;
    m_presencePending.insert(account);
    QPointer<SecretServiceAIKeychain> self(this);
    startJob(m_worker, JobKind::read, m_service, account, {}, [self, account](JobOutcome outcome) {
        const bool present = outcome.succeeded && !outcome.data.isEmpty();
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, account, present] {
                if (!self)
                    return;
                self->m_presencePending.remove(account);
                self->setPresence(account, present);
            },
            Qt::QueuedConnection);
    });
}

void SecretServiceAIKeychain::moveAPIKey(const QString& from, const QString& to, std::function<void(bool)> done)
{
    // Every step runs on the keychain thread; only the outcome comes back to this object's thread.
    QPointer<SecretServiceAIKeychain> self(this);
    // `succeeded` is what the caller is told, `moved` whether a key was transferred: an occupied
    // target or an absent source gives (true, false), a failed write (false, false), a completed
    // move (true, true). If the object is destroyed first, `done` is not called.
    const auto finish = [self, from, to, done](bool succeeded, bool moved) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, from, to, done, succeeded, moved] {
                if (!self)
                    return;
                // The cache is updated before `done` runs, so hasAPIKey() called from it already
                // sees the new state.
                if (moved) {
                    self->setPresence(to, true);
                    self->setPresence(from, false);
                }
                done(succeeded);
            },
            Qt::QueuedConnection);
    };
    // The callbacks below may run after this object has gone, so they work on copies of the
    // members and never use `this`.
    QObject* worker = m_worker;
    const QString service = m_service;
    startJob(worker, JobKind::read, service, to, {}, [=](JobOutcome current) {
        if (current.succeeded && !current.data.isEmpty())
            return finish(true, false);
        startJob(worker, JobKind::read, service, from, {}, [=](JobOutcome older) {
            if (!older.succeeded || older.data.isEmpty())
                return finish(true, false);
            // The bytes are written exactly as read. The older item is removed only in this job's
            // callback, so a failed write leaves it in place.
            startJob(worker, JobKind::write, service, to, older.data, [=](JobOutcome written) {
                if (!written.succeeded)
                    return finish(false, false);
                startJob(worker, JobKind::remove, service, from, {}, [=](JobOutcome) { finish(true, true); });
            });
        });
    });
}

void SecretServiceAIKeychain::setPresence(const QString& account, bool present)
{
    // The first answer for an account signals even when it is false; after that, only a change
    // does.
    const auto known = m_presence.constFind(account);
    if (known != m_presence.constEnd() && *known == present)
        return;
    m_presence.insert(account, present);
    emit presenceChanged();
}

} // namespace lumaroo
