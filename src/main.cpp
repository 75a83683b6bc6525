/*
 * Hands the command line to ambrel::run and returns its result.
 */
#include "app/app.h"

int main(int argc, char** argv)
{
    return ambrel::run(argc, argv);
}
