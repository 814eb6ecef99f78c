/*
 * stdin_from FILE PROGRAM [ARGUMENT...]: runs PROGRAM, an absolute path,
 * with standard input read from FILE. Without arguments it does nothing.
 *
 * hyperfine starts what it times with standard input on /dev/null, so
 * bench/run times each command through this, and this alone, and takes
 * the difference. It is linked statically to keep its own cost small.
 */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        return 0;
    }
    int input = open(argv[1], O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) {
        return 126;
    }
    close(input);
    execv(argv[2], argv + 2);
    return 127;
}
