// Planted: the format check must catch this file.
int  Badly( int x ){return x;}
