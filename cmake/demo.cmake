# Runs plim on a scratch copy of the bundled samples, so the repository's
# own files are never rewritten, and shows each file before and after
# (file(READ) drops CRs, so line ends are not shown).
file(REMOVE_RECURSE ${DEMO_DIR})
file(COPY ${SAMPLES_DIR}/ DESTINATION ${DEMO_DIR})
execute_process(COMMAND ${PLIM} "*.txt" WORKING_DIRECTORY ${DEMO_DIR})

function(show title path)
  file(READ ${path} text)
  string(REPLACE "\t" "<TAB>" text "${text}")
  string(REPLACE " " "." text "${text}")
  message("--- ${title} (blanks shown as dots)\n${text}")
endfunction()

file(GLOB backups ${DEMO_DIR}/*.BAK)
list(SORT backups)
foreach(backup IN LISTS backups)
  get_filename_component(base ${backup} NAME_WE)
  show("${base}.BAK, the backup" ${backup})
  show("${base}.txt, rewritten" ${DEMO_DIR}/${base}.txt)
endforeach()
message("Each rewritten line ends in CR LF. The files are in ${DEMO_DIR}")
