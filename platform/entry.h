#pragma once
// The program's entry, called by the platform's main after it has set up the
// process. An exception that leaves it is reported in an error box titled
// "Application Error" and the process exits with code 1.
int ProgramMain();
