@echo off
rem rzp.bat is started without CALL on purpose: its last line starts this file again,
rem so no batch file is left waiting for it to return. A failed kelvora may have left the
rem previous launch in rzp.bat, which must not run again.
kelvora
if not errorlevel 1 rzp.bat
