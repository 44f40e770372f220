#!/usr/bin/env python3
"""Two builds of the tool on the same inputs: listing and files must agree.

    compare_tools.py OLD_TOOL NEW_TOOL SOURCE_DIR CORPUS_DIR [-- NEW_TOOL_OPTIONS...]

The inputs: every file of CORPUS_DIR (recursively) and of SOURCE_DIR/examples,
each example also cut short at three lengths, wine64's shell32.dll and
user32.dll when installed, and the containers the container tests build (the
mingw resource DLL and EXE when the cross toolchains are there, a 16-bit icon
library, an animated cursor). Each tool runs on each input alone in a scratch
folder of its own; standard output and every file written must be the same
byte for byte. Options after -- are given to the new tool only (the old one
runs without options). Prints the number of inputs and of output files
compared; exits 1 on any difference.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def build_inputs(src, corpus, work):
    sys.path.insert(0, os.path.join(src, 'tests', 'app'))
    import container_compare as cc
    inputs = []
    for root, _, names in os.walk(corpus):
        inputs += [os.path.join(root, n) for n in sorted(names)]
    examples = os.path.join(src, 'examples')
    cut = os.path.join(work, 'cut')
    os.makedirs(cut)
    for n in sorted(os.listdir(examples)):
        p = os.path.join(examples, n)
        inputs.append(p)
        data = open(p, 'rb').read()
        for length in (3, 40, len(data) // 2):
            q = os.path.join(cut, '%s.cut%d.ico' % (n, length))
            open(q, 'wb').write(data[:length])
            inputs.append(q)
    inputs += [p for p in (os.path.join(cc.WINE_DIR, n) for n in ('shell32.dll', 'user32.dll'))
               if os.path.exists(p)]
    made = os.path.join(work, 'made')
    os.makedirs(made)
    for name in ('depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico'):
        shutil.copy(os.path.join(examples, name), made)
    cc.make_cursor(os.path.join(made, 'depths.ico'), os.path.join(made, 'pointer.cur'))
    inputs.append(os.path.join(made, 'pointer.cur'))
    if all(shutil.which(t + '-windres') for t in ('x86_64-w64-mingw32', 'i686-w64-mingw32')):
        open(os.path.join(made, 'res.rc'), 'w').write(cc.RC)
        open(os.path.join(made, 'stub.c'), 'w').write('int stub(void) { return 0; }\n')
        open(os.path.join(made, 'main.c'), 'w').write('int main(void) { return 0; }\n')
        for triple in ('x86_64-w64-mingw32', 'i686-w64-mingw32'):
            obj = triple + '.o'
            subprocess.run([triple + '-windres', 'res.rc', '-O', 'coff', '-o', obj], cwd=made, check=True)
            for out, flags in ((triple + '.dll', ['-shared', '-nostdlib', '-Wl,-e,0', 'stub.c']),
                               (triple + '.exe', ['main.c'])):
                subprocess.run([triple + '-gcc', *flags, '-o', out, obj], cwd=made, check=True)
                inputs.append(os.path.join(made, out))
    icl = os.path.join(made, 'old.icl')
    subprocess.run([sys.executable, os.path.join(src, 'tools', 'make_ne.py'), icl, '--shift', '4',
                    'icon:1=' + os.path.join(examples, 'depths.ico'),
                    'icon:MAIN ICON=' + os.path.join(examples, 'palettes.ico'),
                    'cursor:3=' + os.path.join(made, 'pointer.cur')], check=True)
    inputs.append(icl)
    frames = [open(os.path.join(examples, n), 'rb').read() for n in sorted(os.listdir(examples))]
    import struct
    anih = struct.pack('<9I', 36, len(frames), len(frames), 0, 0, 0, 0, 10, 1)
    body = b'ACON' + cc.chunk(b'anih', anih) + cc.chunk(b'LIST', b'fram' + b''.join(cc.chunk(b'icon', f) for f in frames))
    ani = os.path.join(made, 'busy.ani')
    open(ani, 'wb').write(cc.chunk(b'RIFF', body))
    inputs.append(ani)
    return inputs


def run(tool, args, path, cwd):
    os.makedirs(cwd)
    proc = subprocess.run([tool] + args + [path], cwd=cwd, capture_output=True)
    return proc.stdout


def main():
    argv = sys.argv[1:]
    extra = []
    if '--' in argv:
        extra = argv[argv.index('--') + 1:]
        argv = argv[:argv.index('--')]
    old, new, src, corpus = [os.path.abspath(a) for a in argv]
    work = tempfile.mkdtemp(prefix='tavrik-compare-')
    failures = 0
    files = 0
    try:
        inputs = build_inputs(src, corpus, work)
        for i, path in enumerate(inputs):
            a, b = os.path.join(work, 'old%d' % i), os.path.join(work, 'new%d' % i)
            out_a, out_b = run(old, [], path, a), run(new, extra, path, b)
            if out_a != out_b:
                failures += 1
                print('DIFFERENT LISTING: %s' % path)
            names_a, names_b = sorted(os.listdir(a)), sorted(os.listdir(b))
            if names_a != names_b:
                failures += 1
                print('DIFFERENT FILES: %s: %s' % (path, sorted(set(names_a) ^ set(names_b))))
            for n in set(names_a) & set(names_b):
                files += 1
                if not filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False):
                    failures += 1
                    print('DIFFERENT BYTES: %s: %s' % (path, n))
            shutil.rmtree(a)
            shutil.rmtree(b)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print('%d inputs, %d output files compared, %d differences' % (len(inputs), files, failures))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
