# Run by vellmark_man_page (cmake/Install.cmake) at build time:
#   cmake -DPROGRAM=... -DCONVERTER=... -DNAME=... -DSUMMARY=... -DSOURCE=...
#         -DSEE_ALSO=a(1),b(1) -DCOMMANDS=ON|OFF -DOUT=... -DWORK=dir -P GenerateManPage.cmake
# Runs PROGRAM --help (and PROGRAM CMD --help for each listed command with
# COMMANDS) and lays the texts out as the man page OUT.
function(help_of out_file)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_FILE ${out_file}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${rc}): ${err}")
  endif()
endfunction()

set(work "${WORK}")
file(MAKE_DIRECTORY "${work}")
help_of("${work}/help.txt")
set(args --name "${NAME}" --summary "${SUMMARY}" --source "${SOURCE}" --out "${OUT}")
if(SEE_ALSO)
  string(REPLACE "," ";" pages "${SEE_ALSO}")
  foreach(page IN LISTS pages)
    list(APPEND args --see-also "${page}")
  endforeach()
endif()
if(COMMANDS)
  execute_process(COMMAND ${CONVERTER} --list-commands "${work}/help.txt"
                  OUTPUT_VARIABLE names RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list the commands of ${NAME}")
  endif()
  string(REPLACE "\n" ";" names "${names}")
  foreach(command IN LISTS names)
    if(command)
      help_of("${work}/${command}.txt" ${command})
      list(APPEND args --command "${NAME} ${command}" "${work}/${command}.txt")
    endif()
  endforeach()
endif()
execute_process(COMMAND ${CONVERTER} ${args} "${work}/help.txt" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot write the man page ${OUT}")
endif()
