/*
 * Pairs each refusal with its text and keeps that text as UTF-8 for the exception interface. The
 * public constructor looks the sentence up by case, while the factory for script failures passes
 * the caller's message directly to the private constructor.
 */
#include "editor/alternate/WebVisualProbeError.h"

namespace lumaroo {

namespace {

QString textOf(WebVisualProbeError::Case errorCase)
{
    switch (errorCase) {
    // Has no fixed sentence: an error built from this case alone has an empty text.
    case WebVisualProbeError::Case::javascript:
        break;
    case WebVisualProbeError::Case::unavailable:
        return QStringLiteral("ProseMirror 原型尚未就绪。");
    case WebVisualProbeError::Case::inputInProgress:
        return QStringLiteral("请完成输入法组词和文稿确认后再继续。");
    case WebVisualProbeError::Case::unconfirmedInput:
        return QStringLiteral("Web 原型保留了未确认输入；请先明确恢复。");
    case WebVisualProbeError::Case::inconsistentProjection:
        return QStringLiteral("Web 投影与原文不一致，已停止写回。");
    case WebVisualProbeError::Case::invalidMessage:
        return QStringLiteral("Web 输入超出此原型支持的范围。");
    case WebVisualProbeError::Case::staleMessage:
        return QStringLiteral("已拒绝过期的 Web 输入。");
    }
    return QString();
}

} // namespace

WebVisualProbeError::WebVisualProbeError(Case errorCase) : WebVisualProbeError(errorCase, textOf(errorCase)) {}

// Converted once here, so that what() can return a pointer into the object without allocating.
WebVisualProbeError::WebVisualProbeError(Case errorCase, const QString& message)
    : m_case(errorCase), m_what(message.toStdString())
{
}

WebVisualProbeError WebVisualProbeError::javascript(const QString& message)
{
    return WebVisualProbeError(Case::javascript, message);
}

QString WebVisualProbeError::errorDescription() const
{
    return QString::fromStdString(m_what);
}

} // namespace lumaroo
