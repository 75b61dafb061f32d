/*
 * Loads the UNO runtime once per process and opens connections to an office through its pipe.
 * InitializeOfficeBridge builds the local component context in g_local, which Connect needs for
 * its connector and its bridge. Connect looks at the pipe before connecting and at the process
 * behind it afterwards, and only then creates the bridge through which it fetches the desktop.
 */
#include "officeconnect.h"

#include <mutex>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include "officeprocess.h"
#include "officeserver.h"

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

Reference<css::uno::XComponentContext> g_local;

} // namespace

bool InitializeOfficeBridge()
{
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            const OUString program = "file://" LO_PROGRAM;
            // These have to be set before the bootstrap below, which reads them to find libraries,
            // types and services.
            rtl::Bootstrap::set("URE_INTERNAL_LIB_DIR", program);
            rtl::Bootstrap::set("UNO_TYPES", program + "/types.rdb " + program + "/types/offapi.rdb");
            rtl::Bootstrap::set("UNO_SERVICES", program + "/services.rdb");
            g_local = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const css::uno::Exception&) {
            // The exception ends here, so call_once counts as done: later calls return false
            // without another try.
            g_local.clear();
        }
    });
    return g_local.is();
}

namespace office {

OUString ou(const std::string& utf8) { return OUString(utf8.data(), static_cast<sal_Int32>(utf8.size()), RTL_TEXTENCODING_UTF8); }

std::string utf8(const OUString& text) { return text.toUtf8().getStr(); }

Connection Connect(const std::string& pipe, std::string* refusal)
{
    if (!InitializeOfficeBridge())
        return {};
    auto refuse = [refusal](const std::string& why) {
        if (refusal)
            *refusal = why;
        return Connection{};
    };
    if (const std::string why = ForeignPipe(pipe); !why.empty())
        return refuse(why);
    try {
        const auto connection = css::connection::Connector::create(g_local)->connect("pipe,name=" + ou(pipe));
        // The socket may have changed hands between the look and the connect.
        if (const std::string why = ForeignPeer(pipe); !why.empty()) {
            connection->close();
            return refuse(why);
        }
        const auto bridge = css::bridge::BridgeFactory::create(g_local)->createBridge("", "urp", connection, nullptr);
        Connection made;
        // A missing interface throws instead of leaving a null reference, so the catch below
        // returns both references empty rather than a half-made Connection.
        made.bridge.set(bridge, UNO_QUERY_THROW);
        const Reference<css::uno::XComponentContext> remote(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
        made.desktop = css::frame::Desktop::create(remote);
        return made;
    } catch (const css::uno::Exception&) {
        return {};
    }
}

} // namespace office
