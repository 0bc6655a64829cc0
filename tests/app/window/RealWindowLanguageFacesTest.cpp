// The interface language chosen in the real window's menu also reaches what Qt draws for us: the texts of its
// own standard buttons and dialogs, and the forms of Han characters, which differ between Chinese and Japanese.

#include "support/AppFixture.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/WorkspaceLanguage.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

QAction* languageItem(AppFixture& f, AppLanguage language)
{
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>(QStringLiteral("selectLanguage:"))) {
        if (action->data().toString() == appLanguageRawValue(language))
            return action;
    }
    return nullptr;
}

// 直 as `font` draws it, large enough that the Chinese and Japanese forms differ in many pixels.
QImage drawnHan(QFont font)
{
    font.setPixelSize(64);
    QImage image(96, 96, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("直"));
    return image;
}

QFont face(const QString& family)
{
    QFont font(family);
    font.setFamilies({family});
    return font;
}

} // namespace

TEST(RealWindowLanguageFaces, TheMenusLanguageSetsQtsOwnButtonTextsAndTheHanFormsOfTheInterface)
{
    const QStringList installed = QFontDatabase::families();
    if (!installed.contains(QStringLiteral("Noto Sans CJK SC")) ||
        !installed.contains(QStringLiteral("Noto Sans CJK JP")))
        GTEST_SKIP() << "the Noto CJK fonts are not installed (scripts/install-deps installs fonts-noto-cjk)";
    AppFixture f;
    const QImage chinese = drawnHan(face(QStringLiteral("Noto Sans CJK SC")));
    const QImage japanese = drawnHan(face(QStringLiteral("Noto Sans CJK JP")));
    ASSERT_NE(chinese, japanese) << "the two faces draw 直 alike; the comparison below would prove nothing";

    struct Case {
        AppLanguage language;
        QString cancel;
        const QImage* hanForm;
    };
    const Case cases[] = {
        {AppLanguage::zhHans, QStringLiteral("取消"), &chinese},
        {AppLanguage::japanese, QStringLiteral("キャンセル"), &japanese},
        {AppLanguage::english, QStringLiteral("Cancel"), nullptr},
    };
    const QString family = QApplication::font().family();
    for (const Case& c : cases) {
        SCOPED_TRACE(appLanguageRawValue(c.language).toStdString());
        QAction* item = languageItem(f, c.language);
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_EQ(f.language().appLanguage(), c.language);

        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), c.cancel);
        // Latin text keeps the system's family; Han characters take the language's forms.
        EXPECT_EQ(QApplication::font().family(), family);
        const QImage drawn = drawnHan(QApplication::font());
        if (c.hanForm)
            EXPECT_EQ(drawn, *c.hanForm) << "直 is not drawn in the forms of the interface language";
        else
            EXPECT_EQ(QApplication::font().families().size(), qsizetype(1)) << "English names no Han face";
    }
    languageItem(f, AppLanguage::system)->trigger();
}

} // namespace lumaroo
