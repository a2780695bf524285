// The settings pages without windows: which pages a sheet shows in which
// order for every scanner type, the checks of each page in their order, the
// groups each page saves, and what applying a page does to the stored
// settings, the scanner and the toolkit.
#include "client/ppage.h"
#include "client/scanmgr.h"
#include "client/uitextids.h"
#include "platform/registry.h"
#include "tests/core/coretest.h"
#include "tests/support/dosdevices.h"
#include "tests/support/ptydevice.h"
#include "tests/support/scopedenv.h"

#include <map>

namespace {

using P = CPageId;
using G = CConfigGroup;

// The settings page each scanner type is followed by.
const std::map<int, CScannerFollow> kFollow = {
    {0, CScannerFollow::Batch},   {1, CScannerFollow::General}, {2, CScannerFollow::General},
    {3, CScannerFollow::None},    {4, CScannerFollow::Batch},   {5, CScannerFollow::Batch},
    {6, CScannerFollow::General}, {7, CScannerFollow::Batch},   {8, CScannerFollow::None},
    {9, CScannerFollow::None},    {10, CScannerFollow::Batch},
};

// The pages a walk with Next shows, from the first one.
std::vector<CPageId> WalkForward(const CSheetSequence& sequence, const CClientSettings& settings)
{
    std::vector<CPageId> shown{sequence.Pages().front()};
    while (auto next = sequence.Next(shown.back(), settings))
        shown.push_back(*next);
    return shown;
}

std::vector<CPageId> WalkBack(const CSheetSequence& sequence, const CClientSettings& settings, CPageId last)
{
    std::vector<CPageId> shown{last};
    while (auto back = sequence.Back(shown.back(), settings))
        shown.push_back(*back);
    return {shown.rbegin(), shown.rend()};
}

// The scanner pages a type shows after the selection page.
std::vector<CPageId> ScannerPages(CScannerFollow follow)
{
    switch (follow) {
    case CScannerFollow::General:
        return {P::ScanSel, P::ScanSetGen};
    case CScannerFollow::Batch:
        return {P::ScanSel, P::ScanSetPen};
    case CScannerFollow::None:
        break;
    }
    return {P::ScanSel};
}

std::vector<CPageId> Join(std::vector<CPageId> front, const std::vector<CPageId>& middle,
                          const std::vector<CPageId>& back)
{
    front.insert(front.end(), middle.begin(), middle.end());
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

} // namespace

TEST(SheetSequence, EveryScannerTypeInTheWizardsAndTheScannerSheet)
{
    struct Mode {
        CSheetMode mode;
        bool identityStored;
        std::vector<CPageId> before;
        std::vector<CPageId> after;
    };
    const Mode modes[] = {
        {CSheetMode::Wizard, true, {P::Begin}, {P::Proxy, P::AutoRun, P::AutoDesc, P::AutoGo, P::End}},
        {CSheetMode::Scanner, true, {}, {}},
        {CSheetMode::FirstRun, false, {P::InstallIntro}, {P::Proxy, P::Registration}},
        {CSheetMode::FirstRun, true, {P::InstallIntro}, {P::Proxy}},
    };
    for (const Mode& mode : modes) {
        const CSheetSequence sequence(mode.mode, SheetPages(mode.mode, mode.identityStored));
        for (const auto& [type, follow] : kFollow) {
            for (int useScanner : {0, 1}) {
                SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode.mode)) + ", type " +
                             std::to_string(type) + ", use " + std::to_string(useScanner));
                CClientSettings settings;
                settings.scanner = type;
                settings.useScanner = useScanner;
                const CScannerFollow shownFollow = useScanner ? follow : CScannerFollow::None;
                EXPECT_EQ(ScannerSettingsPage(settings), shownFollow);
                const auto expected = Join(mode.before, ScannerPages(shownFollow), mode.after);
                EXPECT_EQ(WalkForward(sequence, settings), expected);
                EXPECT_EQ(WalkBack(sequence, settings, expected.back()), expected);
                // Next only first, Back and Next between, Back and Finish last.
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    const bool first = i == 0;
                    const bool last = i + 1 == expected.size();
                    EXPECT_EQ(sequence.Buttons(expected[i], settings), (CPageButtons{!first, !last, last}))
                        << "page " << i;
                }
            }
        }
    }
}

TEST(SheetSequence, SinglePageSheetsShowFinishOnly)
{
    const CSheetMode modes[] = {CSheetMode::Proxy, CSheetMode::StartUp,  CSheetMode::CodeList,
                                CSheetMode::Batch, CSheetMode::Advanced, CSheetMode::Language};
    const CPageId pages[] = {P::Proxy, P::AutoRun, P::AutoDesc, P::AutoGo, P::Advanced, P::LangSel};
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        const CSheetSequence sequence(modes[i], SheetPages(modes[i], true));
        ASSERT_EQ(sequence.Pages(), std::vector<CPageId>{pages[i]});
        EXPECT_EQ(sequence.Buttons(pages[i], {}), (CPageButtons{false, false, true}));
        EXPECT_FALSE(sequence.Next(pages[i], {}));
    }
}

TEST(PageChecks, ProxyFieldsInTheirOrder)
{
    struct Row {
        const char* name;
        bool viaProxy;
        const char* address;
        const char* port;
        CPageProblem expected;
    };
    const Row rows[] = {
        {"direct, both empty", false, "", "", {}},
        {"direct, nonsense kept", false, "a b", "x", {}},
        {"no address", true, "", "8080", {kStrProxyNeedsAddressAndPort, 15, CPageField::ProxyAddress}},
        {"address with a trailing blank",
         true,
         "proxy.lan ",
         "8080",
         {kStrEntryHasSpaces, 15, CPageField::ProxyAddress}},
        {"address blank before an empty port",
         true,
         "pro xy",
         "",
         {kStrEntryHasSpaces, 15, CPageField::ProxyAddress}},
        {"no port", true, "proxy.lan", "", {kStrProxyNeedsAddressAndPort, 15, CPageField::ProxyPort}},
        {"port with a blank", true, "proxy.lan", "80 80", {kStrEntryHasSpaces, 15, CPageField::ProxyPort}},
        {"letter among the digits",
         true,
         "proxy.lan",
         "8O80",
         {kStrProxyPortNotNumber, 15, CPageField::ProxyPort}},
        {"negative port", true, "proxy.lan", "-80", {kStrProxyPortNotNumber, 15, CPageField::ProxyPort}},
        {"good", true, "proxy.lan", "8080", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CheckProxy(row.viaProxy, row.address, row.port), row.expected) << row.name;
}

TEST(PageChecks, RegistrationFields)
{
    struct Row {
        const char* user;
        const char* password;
        CPageProblem expected;
    };
    const Row rows[] = {
        {"", "", {kStrEnterAllFields, 13, CPageField::UserId}},
        {"", "demo", {kStrEnterAllFields, 13, CPageField::UserId}},
        {"demo", "", {kStrEnterAllFields, 13, CPageField::Password}},
        {"de mo", "demo", {kStrEntryHasSpaces, 13, CPageField::UserId}},
        {"demo", "demo ", {kStrEntryHasSpaces, 13, CPageField::Password}},
        {"demo", "demo", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CheckRegistration(row.user, row.password), row.expected)
            << '"' << row.user << "\" \"" << row.password << '"';
}

TEST(PageChecks, EveryLineSettingNeedsAChoice)
{
    const std::pair<std::int32_t CClientSettings::*, CPageField> lists[] = {
        {&CClientSettings::scannerPort, CPageField::Port},
        {&CClientSettings::baudRate, CPageField::BaudRate},
        {&CClientSettings::dataBits, CPageField::DataBits},
        {&CClientSettings::parity, CPageField::Parity},
        {&CClientSettings::stopBits, CPageField::StopBits}};
    CClientSettings chosen;
    chosen.scannerPort = 2;
    EXPECT_TRUE(CheckLineSettings(chosen).Ok());
    for (const auto& [member, field] : lists) {
        CClientSettings settings = chosen;
        settings.*member = -1;
        EXPECT_EQ(CheckLineSettings(settings), (CPageProblem{kStrSelectAllFields, 15, field}));
    }
}

TEST(PageGroups, EachPageSavesItsGroups)
{
    const std::pair<CPageId, std::vector<CConfigGroup>> rows[] = {
        {P::Begin, {}},
        {P::InstallIntro, {}},
        {P::ScanSel, {G::Scanner}},
        {P::ScanSetGen, {G::Scanner, G::ScannerLine}},
        {P::ScanSetPen, {G::Scanner, G::ScannerPort}},
        {P::Proxy, {G::Proxy}},
        {P::AutoRun, {G::AutoRun}},
        {P::AutoDesc, {G::Descriptions}},
        {P::AutoGo, {G::AutoGo}},
        {P::End, {G::AllSettings}},
        {P::Registration, {G::Scanner, G::Proxy}},
        {P::Advanced, {}},
        {P::LangSel, {G::Language}},
    };
    for (const auto& [page, groups] : rows)
        EXPECT_EQ(SavedGroups(page), groups) << static_cast<int>(page);
}

TEST(PageValues, TheWebBrowserTurnsOnDescriptionsAndTakesAwayTheirChoice)
{
    CClientSettings settings;
    settings.autoDescriptions = 0;
    ChooseWebView(settings, true);
    EXPECT_EQ(settings.webView, 1);
    EXPECT_EQ(settings.autoDescriptions, 1);
    EXPECT_FALSE(DescriptionChoiceOffered(settings));
    settings.autoDescriptions = 0; // as a stored value might have it
    ChooseWebView(settings, false);
    EXPECT_EQ(settings.webView, 0);
    EXPECT_EQ(settings.autoDescriptions, 0) << "the main window leaves the description choice alone";
    EXPECT_TRUE(DescriptionChoiceOffered(settings));
}

TEST(PageValues, TheBatchPageEditsThePortAndVolumeOfTheType)
{
    CClientSettings settings;
    EXPECT_EQ(BatchPort(settings, CScannerType::NetPen), &settings.penPort);
    EXPECT_EQ(BatchVolume(settings, CScannerType::CyberPen), &settings.penVolume);
    EXPECT_EQ(BatchPort(settings, CScannerType::Cs2000), &settings.symbolPort);
    EXPECT_EQ(BatchVolume(settings, CScannerType::Cs1504), &settings.symbolVolume);
    EXPECT_EQ(BatchPort(settings, CScannerType::Pennyscanner), &settings.pennyPort);
    EXPECT_EQ(BatchVolume(settings, CScannerType::Pennyscanner), nullptr);
    EXPECT_EQ(BatchPort(settings, CScannerType::WelchAllyn6180), nullptr);
}

TEST(PageValues, SystemProxyFillsThePage)
{
    struct Row {
        const char* name;
        CSystemProxy system;
        bool ok;
        int useProxy;
        const char* address;
        const char* port;
    };
    const Row rows[] = {
        {"enabled with a port", {true, true, "proxy.lan", "3128"}, true, 1, "proxy.lan", "3128"},
        {"no port: 80", {true, true, "proxy.lan", ""}, true, 1, "proxy.lan", "80"},
        {"disabled, address kept", {false, true, "proxy.lan", "8080"}, true, 0, "proxy.lan", "8080"},
        {"enabled but unreadable", {true, false, "", ""}, false, 0, "old", "1"},
        {"nothing at all", {false, false, "", ""}, true, 0, "old", "1"},
    };
    for (const Row& row : rows) {
        CClientSettings settings;
        settings.proxyAddr = "old";
        settings.proxyPort = "1";
        const CPageProblem problem = ApplySystemProxy(row.system, settings);
        EXPECT_EQ(problem.Ok(), row.ok) << row.name;
        if (!row.ok) {
            EXPECT_EQ(problem, (CPageProblem{kStrNoSystemProxy, 15, CPageField::ProxyAddress})) << row.name;
        }
        EXPECT_EQ(settings.useProxy, row.useProxy) << row.name;
        EXPECT_EQ(settings.proxyAddr, row.address) << row.name;
        EXPECT_EQ(settings.proxyPort, row.port) << row.name;
    }
}

TEST(PageValues, ProxyAddressesAsTheEnvironmentGivesThem)
{
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"http://proxy.lan:3128/", "proxy.lan", "3128"},
        {"http://user:secret@proxy.lan:8080", "proxy.lan", "8080"},
        {"proxy.lan", "proxy.lan", ""},
    };
    for (const auto& [url, address, port] : rows) {
        const CSystemProxy proxy = ParseProxyUrl(url);
        EXPECT_TRUE(proxy.enabled && proxy.readable) << url;
        EXPECT_EQ(proxy.address, address) << url;
        EXPECT_EQ(proxy.port, port) << url;
    }
    EXPECT_FALSE(ParseProxyUrl("http://").readable);
}

// Applying pages of a started client.
class PageLogicTest : public CoreTest {
protected:
    void SetUp() override { Start(); }

    // The settings as the next start reads them.
    CClientSettings Stored()
    {
        platform::Registry registry(m_home.ConfigHome() / "lumora/user.reg", m_home.Dir() / "system.reg");
        CClientConfig config(registry);
        EXPECT_TRUE(config.Load());
        return config.Settings();
    }

    std::size_t BoxCount() const { return m_port.Boxes().size(); }
    std::string LastBox() const { return m_port.Boxes().empty() ? "" : m_port.Boxes().back(); }
};

TEST_F(PageLogicTest, AProxyPageSavesOnlyWhatPassesItsChecks)
{
    CPageLogic logic(Doc(), CSheetMode::Proxy);
    Settings().useProxy = 1;
    Settings().proxyAddr = "proxy.lan";
    Settings().proxyPort = "8O80";
    EXPECT_FALSE(logic.Apply(P::Proxy));
    EXPECT_NE(LastBox().find("Proxy Port must be a numeric value."), std::string::npos) << LastBox();
    EXPECT_NE(LastBox().find("Error Code = 15"), std::string::npos) << LastBox();
    EXPECT_EQ(Stored().useProxy, 0) << "nothing saved";

    Settings().proxyPort = "8080";
    EXPECT_TRUE(logic.Apply(P::Proxy));
    EXPECT_EQ(Stored().useProxy, 1);
    EXPECT_EQ(Stored().proxyAddr, "proxy.lan");
    EXPECT_EQ(Context().Toolkit().GetProxy(), "proxy.lan:8080");

    // A direct connection with empty fields goes through.
    Settings().useProxy = 0;
    Settings().proxyAddr.clear();
    Settings().proxyPort.clear();
    const std::size_t boxes = BoxCount();
    EXPECT_TRUE(logic.Apply(P::Proxy));
    EXPECT_EQ(BoxCount(), boxes);
    EXPECT_EQ(Stored().useProxy, 0);
    EXPECT_EQ(Context().Toolkit().GetProxy(), "");
}

TEST_F(PageLogicTest, TheFirstStartHandsTheProxyToTheToolkitWhenThePageIsLeft)
{
    CPageLogic logic(Doc(), CSheetMode::FirstRun);
    Settings().useProxy = 1;
    Settings().proxyAddr = "127.0.0.1";
    Settings().proxyPort = "3128";
    EXPECT_TRUE(logic.Leave(P::Proxy).Ok());
    EXPECT_EQ(Context().Toolkit().GetProxy(), "127.0.0.1:3128");
    EXPECT_EQ(Stored().useProxy, 0) << "leaving saves nothing";

    CPageLogic settingsSheet(Doc(), CSheetMode::Wizard);
    Settings().proxyPort = "3129";
    EXPECT_TRUE(settingsSheet.Leave(P::Proxy).Ok());
    EXPECT_EQ(Context().Toolkit().GetProxy(), "127.0.0.1:3128") << "only the first start";
}

TEST_F(PageLogicTest, TheBatchPageChecksThePortThenSelectsTheScanner)
{
    PtyDevice cradle;
    DosDevices devices;
    devices.Link(2, cradle.SlavePath());
    devices.LinkMissing(3);
    CPageLogic logic(Doc(), CSheetMode::Scanner);
    Settings().useScanner = 1;
    Settings().scanner = ScannerTypeNumber(CScannerType::Cs1504);

    Settings().symbolPort = -1;
    EXPECT_EQ(logic.Leave(P::ScanSetPen), (CPageProblem{kStrSelectAllFields, 15, CPageField::Port}));
    Settings().symbolPort = 2; // COM3
    EXPECT_EQ(logic.Leave(P::ScanSetPen), (CPageProblem{kStrPortNotFound, 14, CPageField::Port}));
    EXPECT_NE(LastBox().find("Error Code = 14"), std::string::npos) << LastBox();
    EXPECT_FALSE(logic.Apply(P::ScanSetPen));
    EXPECT_EQ(Stored().useScanner, 0) << "nothing saved";

    Settings().symbolPort = 1; // COM2, the cradle
    Settings().symbolVolume = 2;
    ASSERT_TRUE(logic.Apply(P::ScanSetPen)) << LastBox();
    const CClientSettings stored = Stored();
    EXPECT_EQ(stored.useScanner, 1);
    EXPECT_EQ(stored.scanner, 10);
    EXPECT_EQ(stored.symbolPort, 1);
    EXPECT_EQ(stored.symbolVolume, 2);
    EXPECT_EQ(Doc().Scanner()->ScannerType(), CScannerType::Cs1504);
}

TEST_F(PageLogicTest, ThePennyscannerPageNeedsNoVolume)
{
    PtyDevice penny;
    DosDevices devices;
    devices.Link(1, penny.SlavePath());
    CPageLogic logic(Doc(), CSheetMode::Scanner);
    Settings().useScanner = 1;
    Settings().scanner = ScannerTypeNumber(CScannerType::Pennyscanner);
    Settings().pennyPort = 0;
    Settings().penVolume = -1;
    Settings().symbolVolume = -1;
    ASSERT_TRUE(logic.Apply(P::ScanSetPen)) << LastBox();
    EXPECT_EQ(Stored().pennyPort, 0);
    EXPECT_EQ(Doc().Scanner()->ScannerType(), CScannerType::Pennyscanner);
}

TEST_F(PageLogicTest, TheAdvancedPageClearsTheCachesAndNamesTheVersions)
{
    CPageLogic logic(Doc(), CSheetMode::Advanced);
    VTCache& cache = Context().Toolkit().GetCache();
    cache.AddFormat(VTCodeFormat());
    cache.AddTemplate(VTServerData());
    ASSERT_FALSE(cache.Formats().GetFormats().IsEmpty());
    logic.ClearCache();
    EXPECT_TRUE(cache.Formats().GetFormats().IsEmpty());
    EXPECT_TRUE(cache.Templates().GetRecords().IsEmpty());
    EXPECT_EQ(LastBox(), "Cached information has been cleared.");

    EXPECT_FALSE(logic.OfflineOffered());
    Settings().enableOffline = 1;
    EXPECT_TRUE(logic.OfflineOffered());

    const std::string version = logic.VersionText();
    EXPECT_NE(version.find("Lumora PC Software version 9.8.7"), std::string::npos) << version;
    EXPECT_NE(version.find("Available Languages"), std::string::npos) << version;
    EXPECT_NE(version.find("English"), std::string::npos) << version;
}

TEST_F(PageLogicTest, AutoDetectReadsTheEnvironmentsProxy)
{
    CPageLogic logic(Doc(), CSheetMode::Proxy);
    {
        const ScopedEnv proxy("http_proxy", "http://proxy.lan:3128/");
        EXPECT_TRUE(logic.DetectSystemProxy());
    }
    EXPECT_EQ(Settings().useProxy, 1);
    EXPECT_EQ(Settings().proxyAddr, "proxy.lan");
    EXPECT_EQ(Settings().proxyPort, "3128");
}

// A core cache without a registration server to attach to.
class NoRegistrationServerTest : public PageLogicTest {
protected:
    void SetUp() override
    {
        WriteCoreCache("http://127.0.0.1:9/");
        Start();
    }
};

TEST_F(NoRegistrationServerTest, ARegistrationThatCannotStartSaysWhyAndKeepsTheSheet)
{
    Doc().SetState(CDocState::SettingsOpen);
    CPageLogic logic(Doc(), CSheetMode::FirstRun);
    const std::size_t before = BoxCount();
    EXPECT_FALSE(logic.StartRegistration("demo", "demo"));
    ASSERT_EQ(BoxCount(), before + 2);
    EXPECT_EQ(m_port.Boxes()[before], "Start of the Registration Attach Query FAILED!");
    EXPECT_NE(LastBox().find("Please verify your User ID and Password."), std::string::npos) << LastBox();
    EXPECT_NE(LastBox().find("Error Code = 13"), std::string::npos) << LastBox();
    EXPECT_EQ(Doc().State(), CDocState::SettingsOpen) << "back to the sheet";
}

TEST_F(PageLogicTest, OnlyTheKeyboardScannersAreSelectedByTheSelectionPage)
{
    CPageLogic logic(Doc(), CSheetMode::Scanner);
    Settings().useScanner = 1;
    const std::pair<CScannerType, bool> rows[] = {
        {CScannerType::WelchAllyn6180, false}, // its settings page selects it
        {CScannerType::Pocket, false},
        {CScannerType::Keyfob, true},
    };
    for (const auto& [type, selected] : rows) {
        Settings().scanner = ScannerTypeNumber(type);
        ASSERT_TRUE(logic.Apply(P::ScanSel));
        EXPECT_EQ(Stored().scanner, ScannerTypeNumber(type));
        EXPECT_EQ(Doc().Scanner()->ScannerType() == type, selected) << ScannerTypeNumber(type);
    }
}
