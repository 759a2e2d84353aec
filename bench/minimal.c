/* The floor for any native process that reports a year: open the file,
 * read 19 bytes, print one line.  Built static, as kalvex is. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    unsigned char head[19];
    char line[32];
    int fd, got, len;

    if (argc < 2 || (fd = open(argv[1], O_RDONLY)) < 0)
        return 1;
    got = (int)read(fd, head, sizeof head);
    close(fd);
    if (got != (int)sizeof head)
        return 1;
    len = snprintf(line, sizeof line, "The year is %d.\n", (short)(head[12] + 256 * head[13] + 2400));
    return write(1, line, (size_t)len) == len ? 0 : 1;
}
