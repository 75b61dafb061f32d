#pragma once
// The UNO side that the spreadsheet server shares with the tools that look
// into an office: text conversion and the connection to an office's pipe.
#include <string>

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <rtl/ustring.hxx>

namespace office {

rtl::OUString ou(const std::string& utf8);
std::string utf8(const rtl::OUString& text);

struct Connection {
    com::sun::star::uno::Reference<com::sun::star::lang::XComponent> bridge;
    com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2> desktop;
};

// The office accepting on the pipe; both references are empty when none does
// (or the UNO runtime cannot be loaded), and when the pipe is not the user's
// own: then refusal says why, before a byte was written to it.
Connection Connect(const std::string& pipe, std::string* refusal = nullptr);

} // namespace office
