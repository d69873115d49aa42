/*
 * Turns each notice of the "MAC setzen" assignment into the caption, text and icon of the box that
 * tells the operator, so every front end shows the same wording. Only NoRange gets a warning icon
 * and only AlreadyInDevice an information icon; every other notice is an error with the "Fehler"
 * caption and the stop icon.
 */
#include "app/identity_operator.h"

namespace kestrune {

OperatorMessage TextOf(IdentityNotice notice) {
  switch (notice) {
    case IdentityNotice::NoRange:
      return {"Warnung", "In ./Infos/MacList.cfg ist kein gültiger Bereich eingetragen !",
              OperatorIcon::Warning};
    case IdentityNotice::NotOpened:
      return {"Fehler", "Das Gerät konnte nicht geöffnet werden !", OperatorIcon::Stop};
    case IdentityNotice::NotRead:
      return {"Fehler", "Die Speicherplätze des Gerätes konnten nicht gelesen werden !",
              OperatorIcon::Stop};
    case IdentityNotice::AlreadyInDevice:
      return {"Information", "Diese Seriennummer ist bereits im Gerät !",
              OperatorIcon::Information};
    case IdentityNotice::AreaFull:
      return {"Fehler", "Alle Speicherplätze sind auf gebraucht !", OperatorIcon::Stop};
    case IdentityNotice::NotProgrammed:
      return {"Fehler", "Fehler beim Programmieren !", OperatorIcon::Stop};
    case IdentityNotice::NotChecked:
      return {"Fehler", "Fehler beim Prüfen !", OperatorIcon::Stop};
    case IdentityNotice::Differs:
      return {"Fehler", "Die Daten wurden nicht gültig programmiert !", OperatorIcon::Stop};
    // These last three come from the check just before the write, so their texts also say that
    // nothing was written.
    case IdentityNotice::NotRechecked:
      return {"Fehler",
              "Die Speicherplätze des Gerätes konnten vor dem Programmieren nicht erneut gelesen "
              "werden: es wurde nichts geschrieben !",
              OperatorIcon::Stop};
    case IdentityNotice::OtherDevice:
      return {"Fehler",
              "Angeschlossen ist nicht mehr das Gerät, für das die Seriennummer bestätigt wurde: "
              "es wurde nichts geschrieben !",
              OperatorIcon::Stop};
    case IdentityNotice::BlockTaken:
      return {"Fehler",
              "Der gewählte Speicherplatz wurde inzwischen beschrieben oder gesperrt: es wurde "
              "nichts geschrieben !",
              OperatorIcon::Stop};
  }
  // The switch covers all eleven enumerators, so this is reached only for a value outside them,
  // and it gives a stop box with an empty text.
  return {"Fehler", "", OperatorIcon::Stop};
}

}  // namespace kestrune
