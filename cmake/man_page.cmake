# Writes the man page of comamodel with help2man from the tool's own help:
# `comamodel --help` for the synopsis and options, and each subcommand's
# `--help` as a part of its own, so the page says what the tool says.
#   cmake -DTOOL=path/comamodel -DOUT=comamodel.1 -DWORK=dir -P man_page.cmake
set(include "[DESCRIPTION]\n.B comamodel\nmakes the coma model of comet frames in FITS: around the nucleus, the median\nof every ring of integer radius 1..R, painted back as a circular coma; and the\nresidual, ratio, profile, plot, preview and the standard coma enhancements.\n")
string(APPEND include "[SUBCOMMANDS]\n")
foreach(sub model enhance sequence sample convert)
  execute_process(COMMAND ${TOOL} ${sub} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${sub} --help failed")
  endif()
  # roff reads a backslash as an escape and a leading dot or quote as a
  # request: write them as text.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND include ".SS ${sub}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND include "[FILES]\n.TP\n.I share/comamodel/comamodel.ds9.ans\nunder the install prefix: SAOImage DS9's Coma Model menu; load it with\n.BR \"ds9 -analysis\" \" FILE\" .\n")
string(APPEND include "[SEE ALSO]\n.BR ds9 (1),\n.BR xpaset (1)\n")
file(WRITE ${WORK}/comamodel.h2m "${include}")
execute_process(
  COMMAND help2man --no-info --no-discard-stderr
    --name "coma models and enhancements of comet frames in FITS"
    --include ${WORK}/comamodel.h2m --output ${OUT} ${TOOL}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
