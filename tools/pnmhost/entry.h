// pnmhost's program, reached from the platform's entry point with its arguments in UTF-8.
#ifndef PNMHOST_ENTRY_H
#define PNMHOST_ENTRY_H

int pnmhostMain(int argc, char **argv);

#endif
