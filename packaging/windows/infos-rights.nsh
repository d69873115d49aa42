; Included by the installer after the files are in place. Infos holds the site's range files,
; ledger settings and download log: the members of the local group Kestrune-Operators may change
; it, every other user only reads it, as the rest of the installed folder. The group is made by
; the first install and kept by later ones and by the uninstaller: its members are the site's.
; Earlier versions let every user change Infos; that grant is taken back.
nsExec::ExecToLog '"$SYSDIR\net.exe" localgroup Kestrune-Operators'
Pop $0
StrCmp $0 0 kestrune_group_ready
nsExec::ExecToLog '"$SYSDIR\net.exe" localgroup Kestrune-Operators /add /comment:"May change the Kestrune Infos folder"'
Pop $0
StrCmp $0 0 kestrune_group_ready kestrune_rights_failed
kestrune_group_ready:
nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\Infos" /remove:g *S-1-5-32-545'
Pop $0
StrCmp $0 0 0 kestrune_rights_failed
nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\Infos" /grant Kestrune-Operators:(OI)(CI)M'
Pop $0
StrCmp $0 0 kestrune_rights_done
kestrune_rights_failed:
DetailPrint "The rights on $INSTDIR\Infos could not be set (result $0)."
MessageBox MB_OK|MB_ICONEXCLAMATION "The rights on $INSTDIR\Infos could not be set (result $0).$\n$\nThe programs are installed, but only administrators may change the range files and the download log until the group Kestrune-Operators may change Infos (docs\windows.md, $\"Installing$\")." /SD IDOK
; A silent install ends with exit code 2, so that a deployment script notices.
SetErrorLevel 2
kestrune_rights_done:
