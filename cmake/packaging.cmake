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
# The bundled speech libraries find each other in their own folder ($ORIGIN);
# dpkg-shlibdeps resolves them there and takes only their system dependencies.
if(AMBREL_WHISPER_LIB_DIR_IN_BUILD)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${AMBREL_WHISPER_LIB_DIR_IN_BUILD}")
endif()
# Imports of formats libsndfile does not read go through ffmpeg.
# Playing a transcript's audio goes through Qt Multimedia's GStreamer backend.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "ffmpeg, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio")
# The summary line comes from the project's description; CPack indents these lines
# and turns the empty ones into Debian's paragraph breaks.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Ambrel records the microphone or imports audio files and transcribes them on
this computer with the whisper.cpp speech recogniser, with a live preview
while recording and a history of transcripts. Nothing leaves the machine.

The package carries its own build of whisper.cpp in a private folder
(/usr/lib/ambrel/), with CPU kernels for every processor family, the best one
chosen at run time. Models are downloaded from the window or with
ambrel-transcribe --download-model, into ~/.local/share/Ambrel/whisper-models/.

The package holds the window (ambrel) and the command-line transcriber
(ambrel-transcribe).")

include(CPack)
