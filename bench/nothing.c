/* A program that does nothing: the cost of starting any C program, against which the tool's
 * --version is measured. */
int main(void) { return 0; }
