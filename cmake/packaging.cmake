# The Debian package: cpack -G DEB in a build tree (scripts/package.sh builds one).
set(CPACK_PACKAGE_NAME "ambrel")
set(CPACK_PACKAGE_VENDOR "The Ambrel developers")
set(CPACK_PACKAGE_CONTACT "The Ambrel developers <developers@ambrel.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${AMBREL_HOMEPAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Libraries and their versions come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Imports of formats libsndfile does not read go through ffmpeg.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
# The summary line comes from the project's description; CPack indents these lines
# and turns the empty ones into Debian's paragraph breaks.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Ambrel records the microphone or imports audio files and transcribes them on
this computer with the whisper.cpp speech recogniser, with a live preview
while recording and a history of transcripts. Nothing leaves the machine.

whisper.cpp is not part of this package. Build it as shared libraries and
point Ambrel at them with the environment variable AMBREL_WHISPER_LIB_DIR
(the folder that holds libwhisper.so and the libggml libraries), or copy them
to /usr/lib/<platform>/ (for example /usr/lib/linux-x86_64/). Put ggml model
files in ~/.local/share/Ambrel/whisper-models/.

The package holds the window (ambrel) and the command-line transcriber
(ambrel-transcribe).")

include(CPack)
