/*
 * Supplies two Markdown samples: one put together from localized strings on every call, the other
 * a fixed literal that never goes through localization and so stays the same in every interface
 * language.
 */
#include "workspace/core/WelcomeSampleDocument.h"

#include "platform/localization/Localization.h"

#include <QStringList>

namespace lumaroo {

QString welcomeSampleDocument()
{
    const auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    const auto heading = [&](const char* key) { return QStringLiteral("## ") + text(key); };
    const QStringList tips = {
        QStringLiteral("- ") + text("sample.tip.slash"),
        QStringLiteral("- ") + text("sample.tip.palette"),
        QStringLiteral("- ") + text("sample.tip.history"),
        QStringLiteral("- ") + text("sample.tip.screenshot"),
    };
    // Each entry becomes a Markdown block of its own, since the join below puts a blank line
    // between entries. The tips are joined by single newlines beforehand, so they stay one
    // unbroken list under their heading.
    const QStringList blocks = {
        QStringLiteral("# ") + text("sample.title"),
        text("sample.intro"),
        heading("sample.section.basics"),
        text("sample.body.basics"),
        heading("sample.section.table"),
        text("sample.body.table"),
        heading("sample.section.code"),
        text("sample.body.code"),
        heading("sample.section.math"),
        text("sample.body.math"),
        heading("sample.section.diagram"),
        text("sample.body.diagram"),
        heading("sample.section.tips"),
        tips.join(u'\n'),
    };
    return blocks.join(QStringLiteral("\n\n")) + u'\n';
}

const QString& demoDocumentText()
{
    // Built on the first call and returned by reference from then on. A draft is matched against
    // exactly this text, so changing a character, or adding a final newline, would stop older
    // drafts from matching.
    static const QString text = QStringLiteral(
        "# 前交叉韧带重建后的跑步回归清单\n\n"
        "这是一份膝关节运动医学演示文稿，用来展示 Lumaroo Markdown 的写作、预览、搜索、导出和公众号排版能力。\n\n"
        "## 核心判断\n\n"
        "跑步回归不只看术后时间，更要看肿胀、疼痛、股四头肌力量、单腿控制和第二天反应。\n\n"
        "- 无明显关节积液\n"
        "- 下楼和下蹲疼痛可控\n"
        "- 单腿蹲时膝盖不过度内扣\n"
        "- 训练后 24 小时症状不反跳\n\n"
        "> 临床写作时，可以把评估逻辑写成 "
        "Markdown，再切换到标准、知乎、头条号或公众号预览，确认不同平台的排版效果。\n\n"
        "## 示例表格\n\n"
        "| 指标 | 建议阈值 | 备注 |\n"
        "| --- | --- | --- |\n"
        "| 疼痛 | 0-2/10 | 跑后不加重 |\n"
        "| 肿胀 | 无或轻微 | 第二天不增加 |\n"
        "| 单腿蹲 | 10 次稳定 | 骨盆和膝线对齐 |\n\n"
        "## 发布前检查\n\n"
        "- [ ] 标题清晰\n"
        "- [ ] 图片说明完整\n"
        "- [ ] 导出 HTML / PDF / 长图前预览样式");
    return text;
}

} // namespace lumaroo
