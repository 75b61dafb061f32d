#pragma once
// Answers the office's questions while a workbook loads, for a user who is not
// asked. Locks are decided before the load (stalelock.h); one the office still
// asks about (taken in between) stops the load, and who holds it, as the
// office reports it, is kept for the message.
#include <string>

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

namespace office {

class LockHandler : public cppu::WeakImplHelper1<com::sun::star::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const com::sun::star::uno::Reference<com::sun::star::task::XInteractionRequest>& request) override;

    // Who holds the lock that stopped the load, as the office reports it; empty when none did.
    std::string LockedBy() const { return m_lockedBy; }

private:
    std::string m_lockedBy;
};

} // namespace office
