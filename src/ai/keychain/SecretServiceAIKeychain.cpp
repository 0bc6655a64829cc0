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

// Starts `makeJob`'s job on the keychain thread and hands its outcome to `done` there.
template <typename Job>
void startJob(QObject* worker, std::function<Job*()> makeJob, std::function<void(QKeychain::Job*)> done)
{
    QMetaObject::invokeMethod(
        worker,
        [makeJob = std::move(makeJob), done = std::move(done)] {
            Job* job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) { done(finished); });
            job->start();
        },
        Qt::QueuedConnection);
}

// The one keychain thread of the process. The Secret Service library keeps its session connection with the thread
// that opened it first, so every store must use the same thread, and it lives until the application object goes.
QObject* keychainWorker()
{
    static QObject* worker = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("AI keychain"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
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

SecretServiceAIKeychain::ReadResult SecretServiceAIKeychain::readOnKeychainThread(const QString& account)
{
    auto promise = std::make_shared<std::promise<ReadResult>>();
    std::future<ReadResult> future = promise->get_future();
    const QString service = m_service;
    startJob<QKeychain::ReadPasswordJob>(
        m_worker,
        [service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        [promise](QKeychain::Job* job) {
            ReadResult result;
            if (job->error() == QKeychain::NoError) {
                const QByteArray data = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData();
                QString key = QString::fromUtf8(data);
                // Bytes that are not UTF-8 are no key.
                result.found = key.toUtf8() == data;
                result.key = result.found ? key : QString();
            }
            promise->set_value(result);
        });
    return future.get();
}

bool SecretServiceAIKeychain::writeOnKeychainThread(const QString& account, const QString& key)
{
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    const QString service = m_service;
    startJob<QKeychain::WritePasswordJob>(
        m_worker,
        [service, account, key] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setBinaryData(key.toUtf8());
            return job;
        },
        [promise](QKeychain::Job* job) { promise->set_value(job->error() == QKeychain::NoError); });
    return future.get();
}

bool SecretServiceAIKeychain::deleteOnKeychainThread(const QString& account)
{
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    const QString service = m_service;
    startJob<QKeychain::DeletePasswordJob>(
        m_worker,
        [service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        [promise](QKeychain::Job* job) { promise->set_value(job->error() == QKeychain::NoError); });
    return future.get();
}

std::optional<QString> SecretServiceAIKeychain::readAPIKey(const QString& account)
{
    const ReadResult result = readOnKeychainThread(account);
    setPresence(account, result.found && !result.key.isEmpty());
    if (!result.found)
        return std::nullopt;
    return result.key;
}

bool SecretServiceAIKeychain::saveAPIKey(const QString& key, const QString& account)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        deleteAPIKey(account);
        return true;
    }
    // A write replaces an existing item of the same service and account in place.
    const bool saved = writeOnKeychainThread(account, trimmed);
    if (saved)
        setPresence(account, true);
    return saved;
}

void SecretServiceAIKeychain::deleteAPIKey(const QString& account)
{
    deleteOnKeychainThread(account);
    setPresence(account, false);
}

bool SecretServiceAIKeychain::hasAPIKey(const QString& account)
{
    const auto known = m_presence.constFind(account);
    if (known != m_presence.constEnd())
        return *known;
    refreshPresence(account);
    return false;
}

void SecretServiceAIKeychain::refreshPresence(const QString& account)
{
    if (m_presencePending.contains(account))
        return;
    m_presencePending.insert(account);
    QPointer<SecretServiceAIKeychain> self(this);
    const QString service = m_service;
    startJob<QKeychain::ReadPasswordJob>(
        m_worker,
        [service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        [self, account](QKeychain::Job* job) {
            const bool present = job->error() == QKeychain::NoError &&
                                 !static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData().isEmpty();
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

void SecretServiceAIKeychain::setPresence(const QString& account, bool present)
{
    const auto known = m_presence.constFind(account);
    if (known != m_presence.constEnd() && *known == present)
        return;
    m_presence.insert(account, present);
    emit presenceChanged();
}

} // namespace lumaroo
