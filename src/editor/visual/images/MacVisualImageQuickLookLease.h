#pragma once

#include "workspace/assets/MacVisualImageAccess.h"
#include "workspace/assets/MacVisualImageResourceContext.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

// Access to one local image file for as long as its image window shows it: the file is checked to be a readable,
// regular image file of a sensible size before anything is shown, and every access started for it is given back
// exactly once, the last started first, by `releaseAccess` or when the lease goes.
class MacVisualImageQuickLookLease final {
public:
    // Why no lease was made; other failures of the file system pass as `std::system_error`.
    class Failure final : public std::exception {
    public:
        enum class Case { unavailable, unsupported };
        explicit Failure(Case failureCase) : m_case(failureCase) {}
        Case errorCase() const { return m_case; }
        const char* what() const noexcept override;
        bool operator==(const Failure& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    ~MacVisualImageQuickLookLease();
    MacVisualImageQuickLookLease(const MacVisualImageQuickLookLease&) = delete;
    MacVisualImageQuickLookLease& operator=(const MacVisualImageQuickLookLease&) = delete;

    const QUrl& previewItemURL() const { return m_url; }
    const QString& previewItemTitle() const { return m_title; }
    bool isReleased() const { return m_isReleased; }
    void releaseAccess();

    // Throws Failure or std::system_error; access started before a refusal is given back before it leaves.
    static std::unique_ptr<MacVisualImageQuickLookLease> make(const QString& title, const QString& destination,
                                                              const MacVisualImageResourceContext& context,
                                                              const MacVisualImageAccess::AccessScope& access = {});

private:
    MacVisualImageQuickLookLease(QUrl url, QString title, QList<QUrl> scopedURLs,
                                 std::function<void(const QUrl&)> stopAccess);

    QUrl m_url;
    QString m_title;
    QList<QUrl> m_scopedURLs;
    std::function<void(const QUrl&)> m_stopAccess;
    bool m_isReleased = false;
};

} // namespace lumaroo
