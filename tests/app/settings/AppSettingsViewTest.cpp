/*
 * Drives the settings view through its widgets and checks that a change reaches the workspace
 * objects and the stored defaults, and that a change made in the workspace comes back to the
 * widgets. Most tests build SettingsFixture, which sets the publishing switches before it creates
 * the view, and then look widgets up by object name. Combo boxes are driven by sending the signal
 * that a user's pick would cause. The first test needs no view, as it calls the number formatting
 * directly.
 */
#include "app/settings/AppSettingsView.h"

#include "app/settings/SegmentedPicker.h"
#include "app/settings/SettingsSliderBlock.h"
#include "app/settings/SettingsValueText.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The workspace is declared before the view, so the view, which is built from the workspace's
// parts, is destroyed first. With both flags left off, the wechat preset is not on offer.
struct SettingsFixture {
    test::WorkspaceFixture w;
    std::unique_ptr<AppSettingsView> view;

    explicit SettingsFixture(bool publishing = false, bool chinese = false)
    {
        w.writingPreferences().setPublishingEnabled(publishing);
        w.writingPreferences().setShowsChinesePlatforms(chinese);
        view = std::make_unique<AppSettingsView>(
            AppSettingsView::Components{w.writingPreferences(), w.announcements(), w.sheets(), w.publishing(),
                                        w.language(), w.commands(), w.defaultApplication(), w.assistant(), w.defaults});
        view->show();
    }

    // Searches the content anew at each call, so after a language change it gives the rebuilt
    // widget and not an old pointer. It returns null when no child has both the type and the name.
    template <typename T> T* find(const QString& name) const { return view->widget()->findChild<T*>(name); }
    SettingsSliderBlock* slider(const char* labelKey) const { return find<SettingsSliderBlock>(labelKey); }
    SegmentedPicker* presets() const { return find<SegmentedPicker>(QStringLiteral("section.typographyPreset")); }
    void choose(const char* comboName, const QString& rawValue) const
    {
        QComboBox* box = find<QComboBox>(QLatin1String(comboName));
        // QComboBox emits activated for a user's pick but not for setCurrentIndex, so the signal
        // is sent by hand with the row whose data is rawValue. findData gives -1 when no row holds
        // that value.
        emit box->activated(box->findData(rawValue));
    }
};

} // namespace

TEST(AppSettingsView, ValueTextsShowTheStepsDecimalsWithAFullStopInEveryLanguage)
{
    struct Case {
        QString suffix;
        double value;
        // The step sets the decimals: 1 or 20 gives none and 0.05 gives two, so the value 1 reads
        // "1.00 x".
        double step;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("pt"), 17, 1, QStringLiteral("17 pt")},
        {QStringLiteral("x"), 1.72, 0.05, QStringLiteral("1.72 x")},
        {QStringLiteral("px"), 760, 20, QStringLiteral("760 px")},
        {QStringLiteral("x"), 1, 0.05, QStringLiteral("1.00 x")},
        {QStringLiteral("x"), 0.6, 0.05, QStringLiteral("0.60 x")},
        {localizedString(QStringLiteral("value.fullWidth")), 0, 20, localizedString(QStringLiteral("value.fullWidth"))},
    };
    // German writes a decimal comma, so a formatter that followed the default locale would give
    // "1,72 x" and fail the second row.
    QLocale::setDefault(QLocale(QLocale::German));
    for (const Case& c : cases)
        EXPECT_EQ(settingsValueText(c.suffix, c.value, c.step), c.expected) << c.expected.toStdString();
    // The default locale belongs to the whole process and would otherwise stay German for the
    // tests that follow.
    QLocale::setDefault(QLocale::c());
}

TEST(AppSettingsView, TheTypographySlidersShowTheDefaultsAndStoreUnderTheirKeys)
{
    SettingsFixture f;
    EXPECT_EQ(f.slider("section.editorFontSize")->valueText(), QStringLiteral("17 pt"));
    EXPECT_EQ(f.slider("section.editorLineHeight")->valueText(), QStringLiteral("1.72 x"));
    EXPECT_EQ(f.slider("section.editorParagraphSpacing")->valueText(), QStringLiteral("8 pt"));
    EXPECT_EQ(f.slider("section.editorMaxWidth")->valueText(), QStringLiteral("760 px"));
    EXPECT_EQ(f.slider("section.previewFontSize")->valueText(), QStringLiteral("17 pt"));

    // The lowest position stands for the width 0, which is shown in words as the full width
    // instead of "0 px".
    f.slider("section.editorMaxWidth")->slider()->setValue(0);
    EXPECT_EQ(f.w.publishing().editorMaxWidth(), 0);
    EXPECT_EQ(f.slider("section.editorMaxWidth")->valueText(), localizedString(QStringLiteral("value.fullWidth")));
    f.slider("section.editorMaxWidth")->stepUp();
    EXPECT_EQ(f.slider("section.editorMaxWidth")->valueText(), QStringLiteral("20 px"));
    EXPECT_EQ(f.w.defaults.doubleValue(WorkspacePublishing::editorMaxWidthKey), 20);

    // 1.72 lies between the grid values 1.70 and 1.75, so a step up stops at 1.75 instead of
    // adding 0.05 to reach 1.77.
    f.slider("section.editorLineHeight")->stepUp();
    EXPECT_DOUBLE_EQ(f.w.publishing().editorLineHeight(), 1.75) << "a value off the grid moves to the next step";
    EXPECT_DOUBLE_EQ(f.w.defaults.doubleValue(WorkspacePublishing::editorLineHeightKey), 1.75);
    f.slider("section.editorFontSize")->slider()->setValue(f.slider("section.editorFontSize")->slider()->maximum());
    EXPECT_EQ(f.w.defaults.doubleValue(WorkspacePublishing::editorFontSizeKey), 26);
    EXPECT_EQ(f.slider("section.editorFontSize")->valueText(), QStringLiteral("26 pt"));

    // A value changed elsewhere (a menu, a preset) shows at once.
    f.w.publishing().setPreviewFontSize(21);
    EXPECT_EQ(f.slider("section.previewFontSize")->valueText(), QStringLiteral("21 pt"));
}

// The block is there from the start and is hidden or shown as the theme changes, so the pointer
// fetched once serves for the whole test.
TEST(AppSettingsView, TheCrystalBlockExistsOnlyForCrystalAndStepsFromPointSixToOnePointFour)
{
    SettingsFixture f;
    QWidget* crystal = f.find<QWidget>(QStringLiteral("crystalOpacityBlock"));
    EXPECT_TRUE(crystal->isHidden());

    f.choose("section.interfaceTheme", QStringLiteral("crystal"));
    EXPECT_EQ(f.w.defaults.string(QStringLiteral("interfaceTheme")), QStringLiteral("crystal"));
    EXPECT_FALSE(crystal->isHidden());
    SettingsSliderBlock* opacity = f.slider("section.crystalOpacity");
    EXPECT_EQ(opacity->valueText(), QStringLiteral("1.00 x"));
    // Positions count steps of 0.05 from 0.60: position 0 is 0.60, position 8 is the default 1.00,
    // and position 16 is 0.60 + 16 * 0.05 = 1.40.
    opacity->slider()->setValue(0);
    EXPECT_EQ(opacity->valueText(), QStringLiteral("0.60 x"));
    EXPECT_DOUBLE_EQ(f.w.defaults.doubleValue(QStringLiteral("crystalOpacityScale")), 0.6);
    opacity->stepDown();
    EXPECT_EQ(opacity->valueText(), QStringLiteral("0.60 x"));
    opacity->slider()->setValue(opacity->slider()->maximum());
    EXPECT_EQ(opacity->valueText(), QStringLiteral("1.40 x"));
    EXPECT_EQ(opacity->slider()->maximum(), 16);

    // A theme chosen elsewhere (the appearance menu) shows here too; an unknown one matches no row.
    f.w.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("warmQuartz")));
    EXPECT_TRUE(crystal->isHidden());
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("section.interfaceTheme"))->currentData().toString(),
              QStringLiteral("warmQuartz"));
    f.w.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("neon")));
    // An index of -1 means that no row is selected, so the box does not claim a theme that is not
    // the stored one.
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("section.interfaceTheme"))->currentIndex(), -1);
    EXPECT_TRUE(crystal->isHidden());
}

// A preset takes two stages: choosing it marks it in the picker, and the apply button writes its
// values to the publishing settings. The selection must also stay among the presets on offer, so
// taking wechat away moves it to writing.
TEST(AppSettingsView, PresetsWaitForApplyAndAHiddenWechatPresetFallsBackToWriting)
{
    SettingsFixture f(true, true);
    EXPECT_EQ(f.presets()->values(), (QStringList{QStringLiteral("writing"), QStringLiteral("proofreading"),
                                                  QStringLiteral("longform"), QStringLiteral("wechat")}));
    f.presets()->choose(QStringLiteral("proofreading"));
    EXPECT_EQ(f.w.publishing().editorMaxWidth(), 760) << "choosing changes nothing yet";
    f.find<QPushButton>(QStringLiteral("command.applyPreset"))->click();
    EXPECT_EQ(f.w.publishing().editorFontChoice(), EditorFontChoice::monospaced);
    EXPECT_EQ(f.w.publishing().editorMaxWidth(), 980);
    EXPECT_EQ(f.w.publishing().editorFontSize(), 16);
    EXPECT_EQ(f.w.publishing().previewFontSize(), 16);
    EXPECT_EQ(f.w.defaults.doubleValue(WorkspacePublishing::editorMaxWidthKey), 980);
    EXPECT_EQ(f.presets()->currentValue(), QStringLiteral("proofreading"));
    EXPECT_EQ(f.slider("section.editorMaxWidth")->valueText(), QStringLiteral("980 px"));

    f.presets()->choose(QStringLiteral("wechat"));
    EXPECT_EQ(f.view->selectedTypographyPreset(), TypographyPreset::wechat);
    // The fixture turned publishing on, so this click turns it off.
    f.find<QCheckBox>(QStringLiteral("settings.publishing.enabled"))->click();
    EXPECT_FALSE(f.w.writingPreferences().publishingEnabled());
    EXPECT_EQ(f.view->selectedTypographyPreset(), TypographyPreset::writing);
    EXPECT_EQ(f.presets()->values().size(), 3);
    EXPECT_TRUE(f.find<QWidget>(QStringLiteral("chinesePlatformsBlock"))->isHidden());
    // The fallback replaced the selection and did not just cover it, so turning publishing on
    // again leaves writing selected.
    f.find<QCheckBox>(QStringLiteral("settings.publishing.enabled"))->click();
    EXPECT_EQ(f.view->selectedTypographyPreset(), TypographyPreset::writing) << "wechat does not come back";
    EXPECT_FALSE(f.find<QWidget>(QStringLiteral("chinesePlatformsBlock"))->isHidden());

    // Hiding the Chinese platforms takes wechat away too.
    f.presets()->choose(QStringLiteral("wechat"));
    f.find<QCheckBox>(QStringLiteral("settings.showChinesePlatforms"))->click();
    EXPECT_FALSE(f.w.writingPreferences().showsChinesePlatforms());
    EXPECT_EQ(f.view->selectedTypographyPreset(), TypographyPreset::writing);
}

// Makes the same choice twice, first while a file move blocks it and then with the way clear. The
// title label's address tells whether the content was rebuilt.
TEST(AppSettingsView, ALanguageChangeRebuildsTheContentAndKeepsThePresetWhileARefusalShowsTheOldLanguage)
{
    SettingsFixture f(true, true);
    f.presets()->choose(QStringLiteral("longform"));
    QLabel* oldTitle = f.find<QLabel>(QStringLiteral("settingsTitle"));

    // While a file is being moved the workspace turns the choice down: the language stays as it
    // was and the reason goes to the status message.
    f.w.fileOperations().setIsFileMoveInProgress(true);
    f.choose("section.appLanguage", QStringLiteral("ja"));
    EXPECT_EQ(f.w.language().appLanguage(), AppLanguage::system);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("file.move.pending")));
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("section.appLanguage"))->currentData().toString(),
              QStringLiteral("system"));
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("settingsTitle")), oldTitle);

    f.w.fileOperations().setIsFileMoveInProgress(false);
    f.choose("section.appLanguage", QStringLiteral("ja"));
    EXPECT_EQ(f.w.language().appLanguage(), AppLanguage::japanese);
    // Looked up again because the rebuild replaced the label; oldTitle now serves as an address to
    // compare with.
    QLabel* newTitle = f.find<QLabel>(QStringLiteral("settingsTitle"));
    EXPECT_NE(newTitle, oldTitle);
    QString expected = localizedString(QStringLiteral("menuItem.settings"));
    // A menu text can end in three dots or in the single ellipsis character U+2026, and the window
    // title shows neither, so both forms are removed.
    expected.remove(QStringLiteral("...")).remove(QChar(0x2026));
    EXPECT_EQ(newTitle->text(), expected);
    EXPECT_FALSE(newTitle->text().contains(QStringLiteral("...")) || newTitle->text().contains(QChar(0x2026)));
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("section.appLanguage"))->currentData().toString(), QStringLiteral("ja"));
    // The picker is a new widget as well, so the choice must have been kept outside it and put
    // back.
    EXPECT_EQ(f.presets()->currentValue(), QStringLiteral("longform"));
    f.w.language().adoptAppLanguage(AppLanguage::system);
}

TEST(AppSettingsView, SwitchesReachTheWorkspaceAndShowItsValues)
{
    SettingsFixture f;
    f.find<QCheckBox>(QStringLiteral("mode.typewriter"))->click();
    EXPECT_TRUE(f.w.sheets().isTypewriterMode());
    f.find<QCheckBox>(QStringLiteral("command.focusMode"))->click();
    EXPECT_TRUE(f.w.sheets().isFocusMode());
    // The opposite direction: the workspace changes the mode and the checkbox follows without a
    // click.
    f.w.sheets().setIsFocusMode(false);
    EXPECT_FALSE(f.find<QCheckBox>(QStringLiteral("command.focusMode"))->isChecked());

    f.find<SegmentedPicker>(QStringLiteral("section.exportTemplate"))->choose(QStringLiteral("print"));
    EXPECT_EQ(f.w.publishing().selectedExportTemplate(), ExportTemplate::print);
    EXPECT_EQ(f.w.defaults.string(WorkspacePublishing::exportTemplateKey), QStringLiteral("print"));
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("exportTemplateSummary"))->text(),
              exportTemplateSummary(ExportTemplate::print));

    f.choose("section.editorFont", QStringLiteral("serif"));
    EXPECT_EQ(f.w.publishing().editorFontChoice(), EditorFontChoice::serif);

    f.find<QCheckBox>(QStringLiteral("settings.publishing.enabled"))->click();
    EXPECT_TRUE(f.w.writingPreferences().publishingEnabled());
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("publishing.enabled")));
}

TEST(AppSettingsView, TheDefaultApplicationButtonIsDisabledWhileAlreadyDefault)
{
    SettingsFixture f;
    QPushButton* button = f.find<QPushButton>(QStringLiteral("command.setDefaultMarkdownApp"));
    // Sets the flag directly instead of asking the desktop, so the result does not depend on which
    // application the machine has chosen.
    f.w.defaultApplication().setIsDefaultMarkdownApp(true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("defaultMarkdownAppStatus"))->text(),
              localizedString(QStringLiteral("status.defaultMarkdownCurrent")));
    f.w.defaultApplication().setIsDefaultMarkdownApp(false);
    EXPECT_TRUE(button->isEnabled());
}

} // namespace lumaroo
