// A library with nothing in it: what matters is the library it is linked against.
int zfFFmpegStub()
{
    return 0;
}
