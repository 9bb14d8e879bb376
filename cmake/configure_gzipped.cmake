# pnmfilter_configure_gzipped(INPUT OUTPUT): configures INPUT into OUTPUT (@ONLY) and compresses
# it beside it into OUTPUT.gz as Debian installs manual pages and changelogs: the best
# compression and no name or time stamp, so that two builds ship the same bytes.
find_program(PNMFILTER_GZIP gzip REQUIRED)
function(pnmfilter_configure_gzipped input output)
    configure_file(${input} ${output} @ONLY)
    execute_process(COMMAND ${PNMFILTER_GZIP} -9nkf ${output} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
