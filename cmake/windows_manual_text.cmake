# The manual page as plain text for a Windows reader: groff's ASCII output without overstrikes
# or escapes, with CRLF line ends. The page carries no date, so two builds give the same bytes.
#   cmake -DGROFF=groff -DINPUT=pnmhost.1 -DOUTPUT=pnmhost.txt -P windows_manual_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT} OUTPUT_VARIABLE text
    COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
