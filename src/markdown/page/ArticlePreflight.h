#pragma once

#include "markdown/page/PreflightIssue.h"
#include "markdown/page/PreviewPlatform.h"

#include <QList>
#include <QStringView>

namespace lumaroo {

// The findings of the article checks for a text published on a platform, in the order of the rules,
// or the single all-clear entry ("ok") when none fires. Pure; safe on any thread.
QList<PreflightIssue> runArticlePreflight(QStringView text, PreviewPlatform platform);

// The four pattern checks, each counting the matches a left-to-right, non-overlapping search of its
// expression would find, in one linear pass (a backtracking engine takes quadratic time on texts
// made of many "![" or many blank lines). `limit` stops counting once reached.
namespace ArticlePreflightPatterns {

// "!\[[^\]]*\]\((?!https?://|file://)([^)]+)\)": an image whose target is no web or file address.
qsizetype countLocalImages(QStringView text, qsizetype limit = -1);
// "!\[\s*\]\([^)]+\)": an image with an empty or blank description.
qsizetype countImagesWithoutAlt(QStringView text, qsizetype limit = -1);
// "(?m)^\s*-\s+\[[ xX]\]": a task item written with "-".
qsizetype countDashTaskItems(QStringView text, qsizetype limit = -1);
// "\[[^\]]+\]\(https?://[^)]+\)": a link to a web address.
qsizetype countWebLinks(QStringView text, qsizetype limit = -1);

} // namespace ArticlePreflightPatterns

} // namespace lumaroo
