# Writes the manual page tabrix(1) from the program's own --help and
# --version output, with help2man, plus the sections the help text has no
# room for (tabrix.h2m). Run at build time, so the page cannot drift from the
# program it describes.
#
#   cmake -DHELP2MAN=... -DPROGRAM=... -DINCLUDE=tabrix.h2m -DOUTPUT=tabrix.1 -P make_manual.cmake
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --include=${INCLUDE} --output=${OUTPUT}.new ${PROGRAM}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
# The help text's "Exit status:" stands alone on its line, which help2man
# makes a subsection of DESCRIPTION; manual pages give it a section.
file(READ ${OUTPUT}.new page)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
if(NOT page MATCHES "\n\\.SH \"EXIT STATUS\"\n")
  message(FATAL_ERROR "the help text of ${PROGRAM} has no \"Exit status:\" line")
endif()
file(WRITE ${OUTPUT} "${page}")
file(REMOVE ${OUTPUT}.new)
