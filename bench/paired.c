/* Times two commands in interleaved pairs, A B A B ..., so that whatever
 * else the machine does falls on both alike, and prints the median wall
 * time of each, in seconds: "A B". Each run is a spawn and a wait, with
 * standard output to /dev/null.
 * usage: paired RUNS A [ARG...] -- B [ARG...] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double timed(char **argv, posix_spawn_file_actions_t *actions)
{
    pid_t pid;
    int status;
    const double start = now();
    if (posix_spawn(&pid, argv[0], actions, NULL, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "paired: %s did not run to status 0\n", argv[0]);
        exit(2);
    }
    return now() - start;
}

static int bytime(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *times, int count)
{
    qsort(times, (size_t)count, sizeof *times, bytime);
    return count % 2 != 0 ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2;
}

int main(int argc, char **argv)
{
    int split = 2, runs = argc > 1 ? atoi(argv[1]) : 0;
    while (split < argc && strcmp(argv[split], "--") != 0)
        ++split;
    if (runs < 1 || split == 2 || split + 1 >= argc) {
        fputs("usage: paired RUNS A [ARG...] -- B [ARG...]\n", stderr);
        return 2;
    }
    argv[split] = NULL;
    char **a = argv + 2, **b = argv + split + 1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    double *ta = malloc(sizeof *ta * (size_t)runs), *tb = malloc(sizeof *tb * (size_t)runs);
    if (ta == NULL || tb == NULL)
        return 2;
    for (int i = 0; i < runs / 10; ++i) { /* warm the caches first */
        timed(a, &actions);
        timed(b, &actions);
    }
    for (int i = 0; i < runs; ++i) {
        ta[i] = timed(a, &actions);
        tb[i] = timed(b, &actions);
    }
    printf("%.9f %.9f\n", median(ta, runs), median(tb, runs));
    return 0;
}
