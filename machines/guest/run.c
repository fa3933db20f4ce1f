// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * machines/vm run on a machine without a shell: the command the host packed
 * into the initramfs, run with every module of the board loaded. The host
 * prints what comes between "rtcvm: run begin" and "rtcvm: run exit status
 * N" and exits with N.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guest.h"

#define RUN_MAX_ARGS 64

/*
 * Reads the NUL-separated words of path into buf and points argv at them
 * (NULL-terminated); the number of words, or -errno.
 */
static int read_argv(const char *path, char *buf, size_t size, char **argv)
{
	long len = size < 2 ? -E2BIG : guest_read_file(path, buf, size);
	int argc = 0;

	if (len < 0)
		return (int)len;
	/* A file that fills buf may have more: refused rather than cut. */
	if ((size_t)len >= size - 1)
		return -E2BIG;
	for (size_t at = 0; at < (size_t)len; at += strlen(buf + at) + 1) {
		if (argc == RUN_MAX_ARGS)
			return -E2BIG;
		argv[argc++] = buf + at;
	}
	argv[argc] = NULL;
	return argc;
}

int guest_run(const char *moddir, const char *argv_file)
{
	static char words[16384];
	char *argv[RUN_MAX_ARGS + 1];
	int argc = read_argv(argv_file, words, sizeof(words), argv), status;
	pid_t pid;

	if (argc <= 0) {
		printf("rtcvm: run: %s: %s\n", argv_file, argc == 0 ? "no command" : strerror(-argc));
		return 1;
	}
	if (guest_load_all("rtcvm", moddir) != 0)
		return 1;
	printf("rtcvm: run begin\n");
	fflush(stdout);
	pid = fork();
	if (pid == 0) {
		char *const envp[] = {"PATH=/bin", "HOME=/root", NULL};

		dup2(STDOUT_FILENO, STDERR_FILENO); /* one stream, in order */
		if (chdir("/extra") != 0)
			printf("rtcvm: run: /extra: %s\n", strerror(errno));
		execve(argv[0], argv, envp);
		printf("rtcvm: run: %s: %s\n", argv[0], strerror(errno));
		_exit(127);
	}
	if (pid < 0 || waitpid(pid, &status, 0) != pid) {
		printf("rtcvm: run: %s\n", strerror(errno));
		return 1;
	}
	status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	printf("rtcvm: run exit status %d\n", status);
	return 0;
}
