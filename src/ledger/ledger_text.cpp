/*
 * Builds the German texts shown to the operator when a ledger refuses something or a location
 * holds no usable ledger. Each function only joins its arguments into a sentence: serial numbers
 * in decimal, MAC addresses in FormatMac's dash form, locations as the caller passes them.
 */
#include "ledger/ledger_text.h"

#include "ledger/ledger_lines.h"

namespace kestrune {

std::string SerialTakenText(const LedgerIdentity& holder) {
  return "Die Seriennummer " + std::to_string(holder.serial) + " ist bereits für das Gerät " +
         holder.uniqueId + " reserviert !";
}

// `mac` is named on its own because it may be either of the holder's two addresses.
std::string MacTakenText(std::uint64_t mac, const LedgerIdentity& holder) {
  return "Die MAC-Adresse " + FormatMac(mac) + " ist bereits für das Gerät " + holder.uniqueId +
         " (Seriennummer " + std::to_string(holder.serial) + ") reserviert !";
}

std::string NoReservationText(std::int32_t serial, const std::string& uniqueId) {
  return "Für das Gerät " + uniqueId + " ist die Seriennummer " + std::to_string(serial) +
         " nicht reserviert !";
}

std::string NoLedgerText(const std::string& where) {
  return "Unter " + where +
         " gibt es kein Ledger: ein Ledger legt nur \"kestrune ledger --create\" an.";
}

std::string NotALedgerText(const std::string& where) {
  return where + " ist kein Ledger: die Kopfzeile mit der Ledger-ID fehlt.";
}

// `id` is the ID found at `where`; `expectedId` is the one Ledger.cfg asks for.
std::string OtherLedgerText(const std::string& where, const std::string& id,
                            const std::string& expectedId) {
  return "Das Ledger unter " + where + " hat die ID " + id + ", ./Infos/Ledger.cfg erwartet " +
         expectedId + ".";
}

std::string SomethingThereText(const std::string& where) {
  return "Unter " + where + " ist schon etwas: ein neues Ledger wird nur an einem leeren Ort " +
         "angelegt.";
}

}  // namespace kestrune
