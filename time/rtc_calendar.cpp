// written by the time developer
