#!/bin/sh
# A GTK 3 dialog whose answer is its own output: zenity prints the entry's
# text when it is accepted, here into the file named by the argument.
exec zenity --entry --title "Fleet check" --text "Name of the desktop" >"$1"
