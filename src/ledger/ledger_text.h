#pragma once
// The texts a ledger gives for a refusal, the same for every store; the operator sees them.

#include <cstdint>
#include <string>

#include "ledger/ledger.h"

namespace kestrune {

std::string SerialTakenText(const LedgerIdentity& holder);
std::string MacTakenText(std::uint64_t mac, const LedgerIdentity& holder);
std::string NoReservationText(std::int32_t serial, const std::string& uniqueId);

// Why a place holds no ledger to work with; `where` as the operator may see it.
std::string NoLedgerText(const std::string& where);
std::string NotALedgerText(const std::string& where);
std::string OtherLedgerText(const std::string& where, const std::string& id,
                            const std::string& expectedId);
// Why no ledger is made at `where`.
std::string SomethingThereText(const std::string& where);

}  // namespace kestrune
