// The toolkit facade: client variables, proxy credential and request
// preparation, core records and the template date.
#include "tests/exchange/exchangetest.h"
#include "tests/support/tempdir.h"
#include "tests/support/tinyproxy.h"
#include "tst/tsstrmap.h"
#include "vtkit/svrrouting.h"
#include "vtkit/vtparsers.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {

std::string Value(const TSStringMap& map, const char* key)
{
    std::string value;
    EXPECT_TRUE(map.Get(key, value)) << key;
    return value;
}

TEST(Toolkit, StartsWithTheDefaultDomainAndTimeouts)
{
    VTToolkit toolkit;
    EXPECT_EQ(toolkit.GetDomain(), "PC");
    EXPECT_EQ(VTToolkit("US").GetDomain(), "US");
    const TSHttpTimeouts timeouts = toolkit.GetTimeouts();
    EXPECT_EQ(
        (std::vector<uint32_t>{timeouts.m_connect, timeouts.m_send, timeouts.m_firstByte, timeouts.m_headLine,
                               timeouts.m_firstBody, timeouts.m_nextBody, timeouts.m_total}),
        (std::vector<uint32_t>{30, 30, 60, 30, 30, 30, 60}));
    EXPECT_EQ(toolkit.GetCache().GetToolkit(), &toolkit);
    EXPECT_EQ(toolkit.GetRoutingServer().GetToolkit(), &toolkit);
}

TEST(Toolkit, ClientVariablesCarryTheUserOnlyWhenItIsValid)
{
    VTToolkit toolkit;
    VTClientVariables variables;
    variables.cver = "4.1";
    variables.csrc = "web";
    variables.capp = "PC";
    variables.os = "LINUX";
    toolkit.SetClientVariables(variables);
    TSStringMap map;
    toolkit.AddClientVariables(map);
    EXPECT_EQ(map.Size(), 11u);
    EXPECT_EQ(Value(map, "CVER"), "4.1");
    EXPECT_EQ(Value(map, "CSRC"), "web");
    EXPECT_EQ(Value(map, "OS"), "LINUX");
    EXPECT_EQ(Value(map, "USER"), "");
    EXPECT_EQ(Value(map, "USERC"), "");

    VTUserId userId;
    userId.SetBlindedId(kBlindedId);
    toolkit.SetUserId(userId);
    toolkit.StampTemplateDate();
    toolkit.AddClientVariables(map);
    EXPECT_EQ(Value(map, "USERC"), kClearId);
    VTUserId sent;
    sent.SetBlindedId(Value(map, "USER"));
    EXPECT_EQ(sent.GetClearId(), kClearId) << "a fresh blinded form of the same id";
    EXPECT_EQ(Value(map, "TDATE"), toolkit.GetTemplateDate());
}

TEST(Toolkit, TemplateDateIsNowInUtc)
{
    VTToolkit toolkit;
    const VTTime before = VTCurrentTime();
    toolkit.StampTemplateDate();
    const VTTime after = VTCurrentTime();
    ASSERT_EQ(toolkit.GetTemplateDate().size(), 14u);
    const VTTime stamped = ParseDate(toolkit.GetTemplateDate());
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

TEST(Toolkit, ProxyCredentialIsBasicOfUserAndPassword)
{
    struct Case {
        std::string user, password;
        bool present;
        std::string credential;
    };
    for (const Case& c :
         {Case{"", "", false, ""}, Case{"lumora", "s3cret", true, "Basic bHVtb3JhOnMzY3JldA=="},
          Case{"", "pw", true, "Basic OnB3"}}) {
        VTToolkit toolkit;
        toolkit.SetProxyCredentials(c.user, c.password);
        std::string credential;
        EXPECT_EQ(toolkit.GetProxyCredential(credential), c.present) << c.user << ":" << c.password;
        EXPECT_EQ(credential, c.credential);
    }
}

// The settings sheet changes the language and the proxy of a running client:
// every request must go out with one consistent proxy and credential.
TEST(Toolkit, SettingsChangedWhileRequestsArePreparedStayConsistent)
{
    VTToolkit toolkit;
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; !stop; ++i) {
            const bool first = i % 2 == 0;
            toolkit.SetProxySettings(first ? "a.example:1" : "b.example:2", first ? "a" : "b", "pw");
            toolkit.SetLanguage(first ? "pt" : "es");
        }
    });
    std::string expectedA, expectedB;
    {
        VTToolkit a, b;
        a.SetProxyCredentials("a", "pw");
        b.SetProxyCredentials("b", "pw");
        ASSERT_TRUE(a.GetProxyCredential(expectedA));
        ASSERT_TRUE(b.GetProxyCredential(expectedB));
    }
    for (int i = 0; i < 2000; ++i) {
        TSHttpTransactionClient client;
        TSHttpRequest request;
        toolkit.PrepareRequest(client, request);
        std::string credential;
        if (client.GetProxy().empty())
            continue;
        ASSERT_TRUE(request.GetHeaderValue("Proxy-Authorization", 0, credential)) << client.GetProxy();
        EXPECT_EQ(credential, client.GetProxy() == "a.example:1" ? expectedA : expectedB)
            << client.GetProxy();
        TSStringMap variables;
        toolkit.AddClientVariables(variables);
        const std::string language = Value(variables, "CLANG");
        EXPECT_TRUE(language == "pt" || language == "es") << language;
    }
    stop = true;
    changer.join();
}

TEST(Toolkit, UpdateCoreServersReplacesOnlyTheRecordsPresent)
{
    VTToolkit toolkit;
    ASSERT_EQ(toolkit.GetCoreCache().Parse(
                  "<CORE_SERVER_LIST>"
                  "<SERVER TYPE='ROUTING'><TEMPLATE CMD='GET'>http://a/get</TEMPLATE></SERVER>"
                  "<SERVER TYPE='REGISTRATION'><TEMPLATE CMD='ATTACH'>http://a/at</TEMPLATE>"
                  "</SERVER><SERVER TYPE='HELP'><TEMPLATE CMD='1'>http://a/h</TEMPLATE>"
                  "</SERVER></CORE_SERVER_LIST>"),
              VTCacheFile::kLoaded);
    toolkit.UpdateCoreServers(
        ParseDocument("<XGET><SERVER TYPE='Routing'><TEMPLATE CMD='SPLIT'>http://b/split"
                      "</TEMPLATE></SERVER></XGET>"));
    std::string text;
    EXPECT_TRUE(toolkit.GetRoutingRecord().GetCommand(kCommandSplit, text));
    EXPECT_FALSE(toolkit.GetRoutingRecord().GetCommand(kCommandGet, text)) << "the whole record is replaced";
    EXPECT_EQ(toolkit.GetRoutingRecord().GetServerType(), kServerTypeRouting);
    EXPECT_TRUE(toolkit.GetRegistrationRecord().GetCommand(kCommandAttach, text));
    EXPECT_TRUE(toolkit.GetHelpRecord().GetCommand("1", text));
}

// The loopback server stands in for a proxy here, so the test sees the
// exact request a proxy would receive.
TEST_F(ExchangeTest, ProxyAuthorizationGoesOnlyToAProxy)
{
    SetCoreRecord(kServerTypeRouting, {{kCommandGet, "http://routing.invalid/get"}});
    struct Case {
        const char* name;
        bool proxy;
        bool credential;
    };
    for (const Case& c : {Case{"proxy and credential", true, true}, Case{"proxy alone", true, false},
                          Case{"credential alone", false, true}}) {
        SCOPED_TRACE(c.name);
        m_toolkit.SetProxy(c.proxy ? m_server.Address() : "");
        m_toolkit.SetProxyCredentials(c.credential ? "lumora" : "", c.credential ? "s3cret" : "");
        const std::size_t connection = m_server.ConnectionCount();
        m_server.Enqueue(ServerScript::Answer(XmlReply("<XGET/>")));
        ASSERT_TRUE(m_toolkit.GetRoutingServer().RequestTemplates({{kCodeIsbn, "0804"}}));
        ASSERT_NE(Finish(m_toolkit.GetRoutingServer()), ExchangeWaiter::kNone);
        if (!c.proxy) {
            EXPECT_EQ(ErrorCode(m_toolkit.GetRoutingServer()), "T-308-3") << "the host does not exist";
            EXPECT_EQ(m_server.ConnectionCount(), connection);
            continue;
        }
        const std::string request = m_server.WaitForRequest(connection);
        EXPECT_TRUE(request.starts_with("POST http://routing.invalid/get HTTP/1.0\r\n")) << request;
        EXPECT_EQ(request.find("Proxy-Authorization: Basic bHVtb3JhOnMzY3JldA==\r\n") != std::string::npos,
                  c.credential)
            << request;
    }
}

TEST_F(ExchangeTest, TemplateQueryPassesARealProxyWithTheCredential)
{
    if (TinyProxy::Executable().empty())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
    TinyProxy proxy("lumora", "s3cret.pw");
    m_toolkit.SetProxy(proxy.Address());
    m_toolkit.SetProxyCredentials("lumora", "wrong");
    VTRoutingServer& routing = m_toolkit.GetRoutingServer();
    ASSERT_TRUE(routing.RequestTemplates({{kCodeIsbn, "0804"}}));
    ASSERT_EQ(Finish(routing), ExchangeWaiter::kFailure);
    const std::string refused = ErrorCode(routing);
    EXPECT_TRUE(refused == "T-306-1401" || refused == "T-306-1407") << refused;
    EXPECT_EQ(m_server.ConnectionCount(), 0u);

    m_toolkit.SetProxyCredentials("lumora", "s3cret.pw");
    m_server.Enqueue(
        ServerScript::Answer(XmlReply("<XGET><ROUTING_KEY TYPE='ISBN' RID='0804'><SERVERNAME>Books"
                                      "</SERVERNAME><TEMPLATE CMD='GET'>http://b/</TEMPLATE>"
                                      "</ROUTING_KEY></XGET>")));
    ASSERT_TRUE(routing.RequestTemplates({{kCodeIsbn, "0804"}}));
    ASSERT_EQ(Finish(routing), ExchangeWaiter::kSuccess) << Error(routing).GetDetails() << proxy.Log();
    VTServerDataList templates;
    ASSERT_TRUE(routing.GetTemplates(templates));
    ASSERT_EQ(templates.Size(), 1u);
    EXPECT_EQ(templates.At(0).GetName(), "Books");
}

} // namespace

namespace {

// Replies refresh the core records on the HTTP worker while the client
// reads and saves them on its own thread.
TEST_F(ExchangeTest, CoreRecordsRefreshWhileTheClientReadsThem)
{
    const std::string reply = "<XGET><SERVER TYPE='HELP'><TEMPLATE CMD='1'>http://h/1</TEMPLATE></SERVER>"
                              "<ROUTING_KEY TYPE='ISBN' RID='0804'><TEMPLATE CMD='GET'>http://b/</TEMPLATE>"
                              "</ROUTING_KEY></XGET>";
    m_server.SetDefault(ServerScript::Answer(XmlReply(reply)));
    std::atomic<bool> done{false};
    const TempDir dir;
    // At least one save, however quickly the exchanges end.
    std::thread client([&] {
        do {
            m_toolkit.GetHelpRecord();
            m_toolkit.AddClientVariables(*std::make_unique<TSStringMap>());
            EXPECT_TRUE(m_toolkit.SaveCoreCache(dir / "Server.dat"));
        } while (!done.load());
    });
    VTRoutingServer& routing = m_toolkit.GetRoutingServer();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(routing.RequestTemplates({{kCodeIsbn, "0804"}}));
        ASSERT_EQ(Finish(routing), ExchangeWaiter::kSuccess);
        m_toolkit.StampTemplateDate();
    }
    done.store(true);
    client.join();
    std::string help;
    EXPECT_TRUE(m_toolkit.GetHelpRecord().GetCommand("1", help));
    EXPECT_EQ(help, "http://h/1");
    VTToolkit reader;
    EXPECT_EQ(reader.LoadCoreCache(dir / "Server.dat"), VTCacheFile::kLoaded);
}

} // namespace
