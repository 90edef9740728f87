# Reads the documents against the built program:
#  - every message the manual quotes (the tag of each DIAGNOSTICS entry,
#    and every text in typographic quotes), every message in the README's
#    table and every one the Windows README sets apart or quotes must be
#    one the program can print: a text among its own strings, or one of
#    its printf formats with each conversion filled by a placeholder of
#    the document or by another of its strings (as "Skip: %s - %s" and
#    "backup already made in this run"), or a line it printed in one of
#    the runs below;
#  - every error report the program has (a text ending in " !") and every
#    "Skip:" message with a fixed reason has its entry in DIAGNOSTICS;
#  - EXIT STATUS lists what the program gives: 0 and 126, brought about
#    by running it, and the end by a signal;
#  - every file and backup name in the README's table is what the program
#    makes;
#  - the manual's copyright line is LICENSE's;
#  - every help word a document lists brings up the help screen, and one
#    a POSIX shell would expand is quoted wherever the README, the manual
#    or the program shows it.
# Run as: cmake -DPLIM=... -DMAN_PAGE=... -DREADME=... -DPACKAGE_README=...
#               -DLICENSE=... -DWORK_DIR=... [-DSANITIZED=ON]
#               -P check_docs.cmake
cmake_minimum_required(VERSION 3.16)

# One byte stands for a placeholder in a document's message; three others
# for the brackets and semicolons that CMake's lists would take as their
# own.
string(ASCII 1 kHole)
string(ASCII 2 kOpen)
string(ASCII 3 kClose)
string(ASCII 4 kSemi)
# And two for the manual's typographic quotes.
string(ASCII 5 kQuote)
string(ASCII 6 kUnquote)

set(failures "")
function(fail text)
  set(failures "${failures}  ${text}\n" PARENT_SCOPE)
endfunction()

function(printable text out)
  string(REPLACE "${kHole}" "<...>" text "${text}")
  string(REPLACE "${kOpen}" "[" text "${text}")
  string(REPLACE "${kClose}" "]" text "${text}")
  string(REPLACE "${kSemi}" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The texts of a file (its lines, or a program's strings), as a list.
function(read_texts path out)
  file(STRINGS "${path}" texts)
  string(REPLACE "[" "${kOpen}" texts "${texts}")
  string(REPLACE "]" "${kClose}" texts "${texts}")
  set(result "")
  foreach(text IN LISTS texts)
    string(REPLACE ";" "${kSemi}" text "${text}")
    list(APPEND result "${text}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# --- The program's strings, one to a line, with a line break on either
# side of each, so that one search tells whether a text is one of them
# (or the tail of one, which a linker may share with a longer text).
read_texts("${PLIM}" strings)
set(kConversion "%[-0-9.]*[lhjzt]*[sdiu]")
set(formats "")
set(all "\n")
foreach(text IN LISTS strings)
  string(APPEND all "${text}\n")
  if(text MATCHES "${kConversion}")
    list(APPEND formats "${text}")
  elseif(text MATCHES " $")
    # Texts that the error reports put in front of a name.
    list(APPEND formats "${text}%s")
  endif()
endforeach()

# True when `piece` is a text the program has (whole, or the tail of a
# longer one).
function(is_string piece out)
  string(FIND "${all}" "${piece}\n" at)
  if(at GREATER -1)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# What a conversion can print: a placeholder of the document, nothing, or
# another of the program's texts.
function(fills_conversion piece out)
  set(result FALSE)
  if(piece STREQUAL "" OR piece STREQUAL "${kHole}")
    set(result TRUE)
  elseif(NOT piece MATCHES "${kHole}")
    is_string("${piece}" result)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Matches `message` against the rest of a format, split into its literal
# texts `literals` (one more than there are conversions, each behind a "="
# so that an empty one still counts): the message must start with the
# first literal, and each conversion takes some piece of it before the
# next literal.
function(match_format message literals out)
  list(GET literals 0 head)
  string(SUBSTRING "${head}" 1 -1 head)
  string(LENGTH "${head}" headLength)
  string(SUBSTRING "${message}" 0 ${headLength} start)
  if(NOT start STREQUAL head)
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${message}" ${headLength} -1 rest)
  list(LENGTH literals count)
  if(count EQUAL 1)
    if(rest STREQUAL "")
      set(${out} TRUE PARENT_SCOPE)
    else()
      set(${out} FALSE PARENT_SCOPE)
    endif()
    return()
  endif()
  list(REMOVE_AT literals 0)
  list(GET literals 0 next)
  string(SUBSTRING "${next}" 1 -1 next)
  string(LENGTH "${rest}" restLength)
  # Every place where the next literal can start ends the piece.
  set(at 0)
  while(at LESS_EQUAL restLength)
    string(SUBSTRING "${rest}" ${at} -1 tail)
    if(next STREQUAL "")
      set(found 0)
    else()
      string(FIND "${tail}" "${next}" found)
      if(found EQUAL -1)
        break()
      endif()
    endif()
    math(EXPR end "${at} + ${found}")
    string(SUBSTRING "${rest}" 0 ${end} piece)
    string(SUBSTRING "${rest}" ${end} -1 after)
    fills_conversion("${piece}" fits)
    if(fits)
      match_format("${after}" "${literals}" matched)
      if(matched)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
    math(EXPR at "${end} + 1")
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(program_has message out)
  set(${out} TRUE PARENT_SCOPE)
  if(NOT message MATCHES "${kHole}")
    is_string("${message}" whole)
    if(whole)
      return()
    endif()
  endif()
  foreach(format IN LISTS formats)
    # Its literal texts, as a list; a quick look at the first rules out
    # most formats.
    string(REGEX REPLACE "${kConversion}" ";=" literals "=${format}")
    list(GET literals 0 head)
    string(SUBSTRING "${head}" 1 -1 head)
    string(FIND "${message}" "${head}" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    match_format("${message}" "${literals}" matched)
    if(matched)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# --- The manual: its sections as they are formatted, requests and all.
read_texts("${MAN_PAGE}" man)

# Plain text of a line of the manual, italic words as placeholders.
function(man_text line out)
  string(REGEX REPLACE "^\\.[A-Z]+ " "" line "${line}")
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" line "${line}")
  # perror's own ": reason" follows the text the program gives it.
  string(REGEX REPLACE ": \\\\fIreason\\\\f[PRB]$" "" line "${line}")
  string(REGEX REPLACE "\\\\fI[^\\]*\\\\f[PRB]" "${kHole}" line "${line}")
  string(REGEX REPLACE "\\\\f[BRP]" "" line "${line}")
  string(REPLACE "\\-" "-" line "${line}")
  string(REPLACE "\\(dq" "\"" line "${line}")
  string(REPLACE "\\(aq" "'" line "${line}")
  string(REPLACE "\\~" " " line "${line}")
  string(REPLACE "\\&" "" line "${line}")
  string(REPLACE "\\e" "\\" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

set(section "")
set(tagNext FALSE)
set(messages "")
set(entries "")
set(statuses "")
set(copyright "")
foreach(line IN LISTS man)
  if(line MATCHES "^\\.SH +\"?([^\"]*)\"?$")
    set(section "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(section STREQUAL "DIAGNOSTICS" OR section STREQUAL "EXIT STATUS")
    if(line STREQUAL ".TP")
      set(tagNext TRUE)
      continue()
    endif()
    if(tagNext)
      set(tagNext FALSE)
      if(NOT line MATCHES "^\\.B ")
        fail("manual, ${section}: an entry whose tag is not a .B line: ${line}")
        continue()
      endif()
      man_text("${line}" tag)
      if(section STREQUAL "DIAGNOSTICS")
        list(APPEND messages "${tag}")
        list(APPEND entries "${tag}")
      else()
        list(APPEND statuses "${tag}")
      endif()
    endif()
  elseif(section STREQUAL "COPYRIGHT" AND line MATCHES "^Copyright")
    set(copyright "${line}")
  endif()
  # Texts quoted anywhere in the manual are messages too.
  string(REPLACE "\\(lq" "${kQuote}" quoting "${line}")
  string(REPLACE "\\(rq" "${kUnquote}" quoting "${quoting}")
  string(REGEX MATCHALL "${kQuote}[^${kUnquote}]*${kUnquote}" quoted "${quoting}")
  foreach(quote IN LISTS quoted)
    string(REGEX REPLACE "^${kQuote}(.*)${kUnquote}$" "\\1" quote "${quote}")
    man_text("${quote}" text)
    list(APPEND messages "${text}")
  endforeach()
endforeach()
list(LENGTH messages manCount)
if(manCount LESS 20)
  fail("manual: only ${manCount} messages found in DIAGNOSTICS")
endif()

# The README's placeholders are words in capitals.
function(readme_holes text out)
  string(REGEX REPLACE "(^|[^A-Za-z])(NAME|BASE|COPY|WILDCARD|ARG|DIR|N)([^A-Za-z]|$)"
         "\\1${kHole}\\3" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --- The README: the first column of its table of messages, and its
# table of backup names.
read_texts("${README}" readme)
set(backupPairs "")
set(readmeCount 0)
foreach(line IN LISTS readme)
  if(line MATCHES "^\\| `([^`]+)` \\| `([^`]*\\.[Bb][Aa][Kk])` \\|")
    list(APPEND backupPairs "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  elseif(line MATCHES "^\\| `([^`]+)` *\\|")
    set(text "${CMAKE_MATCH_1}")
    # The README's placeholders are words in capitals.
    string(REGEX REPLACE "(^|[^A-Za-z])(NAME|BASE|COPY|WILDCARD|ARG|DIR|N)([^A-Za-z]|$)"
           "\\1${kHole}\\3" text "${text}")
    if(text MATCHES "${kHole}|!|:")
      list(APPEND messages "${text}")
      math(EXPR readmeCount "${readmeCount} + 1")
    endif()
  endif()
endforeach()
if(readmeCount LESS 5)
  fail("README: only ${readmeCount} messages found in its table")
endif()

# --- The Windows README: the messages it sets apart (indented by two
# blanks, up to a gap of two blanks), and those it quotes that end in " !".
read_texts("${PACKAGE_README}" windows)
set(windowsCount 0)
foreach(line IN LISTS windows)
  set(found "")
  if(line MATCHES "^  (Done|Skip|No file|Ignored|Too many|${kOpen}i${kClose})")
    string(SUBSTRING "${line}" 2 -1 text)
    string(FIND "${text}" "  " gap)
    if(gap GREATER -1)
      string(SUBSTRING "${text}" 0 ${gap} text)
    endif()
    list(APPEND found "${text}")
  endif()
  string(REGEX MATCHALL "\"[^\"]* !\"" quoted "${line}")
  foreach(quote IN LISTS quoted)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" quote "${quote}")
    list(APPEND found "${quote}")
  endforeach()
  foreach(text IN LISTS found)
    readme_holes("${text}" text)
    list(APPEND messages "${text}")
    math(EXPR windowsCount "${windowsCount} + 1")
  endforeach()
endforeach()
if(windowsCount LESS 5)
  fail("packaging/README.txt: only ${windowsCount} messages found")
endif()

# And the other way round: every error report the program has (a text
# that ends in " !", a word at least before it: an instrumented build's
# data holds such bytes as "P !") and every "Skip:" with a fixed reason
# has its entry.
foreach(text IN LISTS strings)
  if(text MATCHES "^([A-Z][a-z][ -~]* !|Skip: %s - [^%]+)$")
    string(REGEX REPLACE "${kConversion}" "${kHole}" entry "${text}")
    list(FIND entries "${entry}" at)
    if(at EQUAL -1)
      printable("${entry}" shown)
      fail("manual, DIAGNOSTICS: no entry for the program's message: ${shown}")
    endif()
  endif()
endforeach()

# --- Runs of the program: their exit statuses, and what they print, for
# the messages it puts together from pieces (the list of its switches, the
# order of a command line's arguments, what follows a run that rewrote
# files).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(printed "\n")
foreach(arguments "" "--help" "a;b;c;d" "nothing-matches-this" "-x" "+t"
                  "*.txt;+t;-e" "+t;+t;*.txt")
  execute_process(COMMAND "${PLIM}" ${arguments} WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(APPEND printed "${out}\n${err}\n")
  if(NOT status STREQUAL "0")
    fail("plim ${arguments}: exit status ${status}, where 0 was expected")
  endif()
endforeach()
# And runs that rewrite a file, after which the hints say more: the
# second as a shell's expansion of *.txt leaves it.
foreach(arguments "*.txt;-e" "a.txt;b.txt")
  file(WRITE "${WORK_DIR}/a.txt" " a \n")
  file(WRITE "${WORK_DIR}/b.txt" " b \n")
  execute_process(COMMAND "${PLIM}" ${arguments} WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_QUIET ERROR_VARIABLE err)
  string(APPEND printed "${err}\n")
endforeach()
string(REPLACE "[" "${kOpen}" printed "${printed}")
string(REPLACE "]" "${kClose}" printed "${printed}")
string(REPLACE ";" "${kSemi}" printed "${printed}")
# With standard input and error closed, and no descriptor left for the
# null device to take their place.  The sanitizers' run-time cannot start
# with so few descriptors, so a sanitized build takes the status on trust.
find_program(SH sh)
if(SH AND NOT SANITIZED)
  execute_process(
    COMMAND "${SH}" -c "exec 0<&- 2>&-; ulimit -n 2; exec \"$0\" x" "${PLIM}"
    WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status OUTPUT_QUIET
    TIMEOUT 60)
  if(NOT status STREQUAL "126")
    fail("plim without a null device for a closed stream: exit status ${status}, "
         "where 126 was expected")
  endif()
endif()

# EXIT STATUS lists exactly those two, and the ending by a signal, which
# the end-to-end tests bring about (ProcessTest and TransactionTest): on
# POSIX the signal itself, on Windows STATUS_CONTROL_C_EXIT.
set(expected "0;126;128 + ${kHole};STATUS_CONTROL_C_EXIT")
if(NOT statuses STREQUAL expected)
  printable("${statuses}" shown)
  printable("${expected}" wanted)
  fail("manual, EXIT STATUS lists: ${shown}; the program gives: ${wanted}")
endif()

# True when one of the runs above printed `message` as a whole line, each
# placeholder standing for some text.
function(was_printed message out)
  string(REGEX REPLACE "([][\\^$.|?*+(){}])" "\\\\\\1" pattern "${message}")
  string(REPLACE "${kHole}" ".+" pattern "${pattern}")
  if(printed MATCHES "\n${pattern}\n")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

list(REMOVE_DUPLICATES messages)
foreach(message IN LISTS messages)
  program_has("${message}" has)
  if(NOT has)
    was_printed("${message}" has)
  endif()
  if(NOT has)
    printable("${message}" shown)
    fail("a message the program does not print: ${shown}")
  endif()
endforeach()

# --- The help words each document lists: each must bring up the help
# screen, and where the document is for a POSIX shell, one that the shell
# would expand (a "?" in it matches any one-letter name, and "-?" a file
# named "-e", which plim would then rewrite) must be shown in quotes,
# there and in every command line of the documents and the program's
# hints.
execute_process(COMMAND "${PLIM}" --help WORKING_DIRECTORY "${WORK_DIR}"
                OUTPUT_VARIABLE helpScreen ERROR_QUIET)
set(globHelpWords "")
# `shown`: the words as the document shows them; `posix`: whether it is
# read with a POSIX shell at hand.
function(check_help_words where shown posix)
  list(LENGTH shown count)
  if(count LESS 5)
    fail("${where}: only ${count} help words found")
  endif()
  foreach(word IN LISTS shown)
    set(quoted FALSE)
    foreach(quote "'" "\"")
      if(word MATCHES "^${quote}(.*)${quote}$")
        set(word "${CMAKE_MATCH_1}")
        set(quoted TRUE)
      endif()
    endforeach()
    string(REPLACE "${kOpen}" "[" plain "${word}")
    string(REPLACE "${kClose}" "]" plain "${plain}")
    execute_process(COMMAND "${PLIM}" "${plain}" WORKING_DIRECTORY "${WORK_DIR}"
                    OUTPUT_VARIABLE out ERROR_QUIET)
    if(NOT out STREQUAL helpScreen)
      fail("${where}: ${plain} does not bring up the help screen")
    endif()
    if(word MATCHES "[*?]|${kOpen}")
      list(APPEND globHelpWords "${word}")
      if(posix AND NOT quoted)
        fail("${where}: the help word ${plain} unquoted, which a POSIX shell expands")
      endif()
    endif()
  endforeach()
  set(globHelpWords "${globHelpWords}" PARENT_SCOPE)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(readmeHelp "")
foreach(line IN LISTS readme)
  if(line MATCHES "^\\|([^|]*)\\|[^|]*help screen")
    string(REGEX MATCHALL "`[^`]+`" spans "${CMAKE_MATCH_1}")
    foreach(span IN LISTS spans)
      string(REGEX REPLACE "^`(.*)`$" "\\1" span "${span}")
      list(APPEND readmeHelp "${span}")
    endforeach()
  endif()
endforeach()
check_help_words("README" "${readmeHelp}" TRUE)

set(manHelp "")
set(section "")
foreach(line IN LISTS man)
  if(line MATCHES "^\\.SH +\"?([^\"]*)\"?$")
    set(section "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "OPTIONS" AND line MATCHES "^\\.BR? .*\\\\-\\\\-help")
    man_text("${line}" text)
    string(REPLACE " \", \" " ";" manHelp "${text}")
  endif()
endforeach()
check_help_words("manual, OPTIONS" "${manHelp}" TRUE)

# The Windows README is for the command prompt, which expands nothing.
set(windowsHelp "")
foreach(line IN LISTS windows)
  if(line MATCHES "^  ([^ ].*[^ ])   +as the only argument: the help screen")
    string(REPLACE ", " ";" windowsHelp "${CMAKE_MATCH_1}")
  endif()
endforeach()
check_help_words("packaging/README.txt" "${windowsHelp}" FALSE)

# Nor unquoted in a command line shown elsewhere, or as code in the README
# (where a lone "?" is the wildcard's).
list(REMOVE_DUPLICATES globHelpWords)
set(lines "")
foreach(line IN LISTS man)
  man_text("${line}" text)
  list(APPEND lines "manual: ${text}")
endforeach()
foreach(line IN LISTS readme)
  list(APPEND lines "README: ${line}")
endforeach()
foreach(text IN LISTS strings)
  list(APPEND lines "the program: ${text}")
endforeach()
foreach(word IN LISTS globHelpWords)
  string(REGEX REPLACE "([][\\^$.|?*+(){}])" "\\\\\\1" pattern "${word}")
  foreach(line IN LISTS lines)
    string(LENGTH "${word}" length)
    if(line MATCHES "plim ${pattern}([ `)]|$)" OR
       (length GREATER 1 AND line MATCHES "^README: .*`${pattern}`"))
      printable("${line}" shown)
      fail("${shown}: the help word ${word} unquoted, which a POSIX shell expands")
    endif()
  endforeach()
endforeach()

list(LENGTH backupPairs pairCount)
if(pairCount LESS 3)
  fail("README: only ${pairCount} backup names found in its table")
endif()
foreach(pair IN LISTS backupPairs)
  string(REPLACE "/" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 backup)
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  file(WRITE "${WORK_DIR}/${file}" "a  b\n")
  execute_process(COMMAND "${PLIM}" "${file}" WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT EXISTS "${WORK_DIR}/${backup}")
    file(GLOB made RELATIVE "${WORK_DIR}" "${WORK_DIR}/*" "${WORK_DIR}/.*")
    fail("README: ${file} should be backed up to ${backup}; plim left: ${made}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

# --- The POSIX loop that undoes a run, as the README and the manual show
# it: after a run over some of the files, the last of them without a
# backup, it puts each original back and ends with status 0, so that a
# script under `sh -e` goes on after it.
function(check_undo_loop where script)
  if(script STREQUAL "")
    fail("${where}: no POSIX loop that undoes a run")
  elseif(NOT SH)
    fail("${where}: no sh to run the loop that undoes a run")
  else()
    printable("${script}" script)
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    file(WRITE "${WORK_DIR}/a.txt" " a \n")
    file(WRITE "${WORK_DIR}/b.txt" " b \n")
    execute_process(COMMAND "${PLIM}" a.txt WORKING_DIRECTORY "${WORK_DIR}"
                    OUTPUT_QUIET ERROR_QUIET)
    file(READ "${WORK_DIR}/a.txt" rewritten)
    execute_process(COMMAND "${SH}" -e -c "${script}"
                    WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status
                    ERROR_VARIABLE err)
    file(READ "${WORK_DIR}/a.txt" a)
    file(READ "${WORK_DIR}/b.txt" b)
    if(rewritten STREQUAL " a \n")
      fail("${where}: plim did not rewrite the file for the undo loop")
    elseif(NOT status STREQUAL "0" OR NOT a STREQUAL " a \n" OR
           NOT b STREQUAL " b \n")
      string(REPLACE "\n" "\\n" a "${a}")
      string(REPLACE "\n" "\\n" b "${b}")
      string(CONCAT text "${where}: the loop that undoes a run, under sh -e, "
             "ended with status ${status} ${err}and left a.txt and b.txt "
             "holding \"${a}\" and \"${b}\", where 0 and their originals "
             "were expected")
      fail("${text}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(readmeLoop "")
foreach(line IN LISTS readme)
  if(line MATCHES "^for f in ")
    set(readmeLoop "${line}")
  endif()
endforeach()
check_undo_loop("README" "${readmeLoop}")

set(manLoop "")
set(inLoop FALSE)
foreach(line IN LISTS man)
  if(line MATCHES "^for f in ")
    set(inLoop TRUE)
  endif()
  if(inLoop)
    man_text("${line}" text)
    string(APPEND manLoop "${text}\n")
    if(line STREQUAL "done")
      set(inLoop FALSE)
    endif()
  endif()
endforeach()
check_undo_loop("manual, Undoing a run" "${manLoop}")
file(REMOVE_RECURSE "${WORK_DIR}")

# --- The holder of the copyright.
file(STRINGS "${LICENSE}" holder REGEX "^Copyright ")
if(NOT copyright STREQUAL holder)
  fail("manual, COPYRIGHT: \"${copyright}\"; LICENSE: \"${holder}\"")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "The documents disagree with the program:\n${failures}")
endif()
list(LENGTH messages checked)
message("${checked} messages, the exit statuses and ${pairCount} "
        "backup names agree with the program")
