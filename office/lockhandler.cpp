/*
 * Answers a load's questions without a user: it notes who holds a lock when the question is about
 * one, then aborts either way.
 */
#include "lockhandler.h"

#include <com/sun/star/document/LockedDocumentRequest.hpp>
#include <com/sun/star/document/OwnLockOnDocumentRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>

#include "officeconnect.h"

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;

namespace office {

namespace {

void SelectAbort(const css::uno::Sequence<Reference<css::task::XInteractionContinuation>>& continuations)
{
    // If no continuation offers XInteractionAbort, none is selected.
    for (const auto& c : continuations)
        if (Reference<css::task::XInteractionAbort>(c, UNO_QUERY).is()) {
            c->select();
            return;
        }
}

} // namespace

void LockHandler::handle(const Reference<css::task::XInteractionRequest>& request)
{
    const css::uno::Any question = request->getRequest();
    css::document::OwnLockOnDocumentRequest own;
    css::document::LockedDocumentRequest locked;
    // The extraction succeeds only when the Any holds that type, so a question of another type
    // leaves m_lockedBy as it was.
    if (question >>= locked)
        m_lockedBy = utf8(locked.UserInfo);
    else if (question >>= own)
        m_lockedBy = "another office of this user";
    // Anything else is refused, as it is when no handler is given.
    SelectAbort(request->getContinuations());
}

} // namespace office
