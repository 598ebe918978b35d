" :make through compiler/zorvel.vim, in vim itself: the quickfix entries that
" its errorformat makes of what zorvel-check prints, each written as
" "FILE:LINE:COLUMN:TYPE: TEXT". With $ZORVEL_CHECK_MODE "stand-in" the
" zorvel-check on the PATH is the test's stand-in, which also logs its
" arguments; with "real" it is the real one.

" The plugin's own makeprg, or one that keeps the source and caret lines.
let s:withCarets = 'zorvel-check %:S'

let s:sources = {
      \ 'prog.zv': ['main("Demo")', 'nptus("x")', 'clrscr() ?',
      \             'clrscr(); abcdefghijklmnopqrstuvwxyzABCD', 'nputs(12);',
      \             'gotoxy(300,2);'],
      \ 'nothing.zv': ['x'],
      \ 'typo.zv': ['main("Demo")', 'nptus("x")', 'clrscr() ?'],
      \ 'wrong.zv': ['main("Demo")', 'gotoxy(3 4)'],
      \ }
" A name with a blank must reach zorvel-check as one argument.
let s:sources['my prog.zv'] = s:sources['prog.zv']

" A note is an entry of its own, of type I, at its own place; the kind stays
" in the text of the warning.
let s:progEntries = [
      \ ':2:1:W: ''nptus'' starts no statement and is skipped; did you mean ''nputs''?'
      \   . ' [-Wunknown-word]',
      \ ':3:10:E: Unknow Symbol: ''?'' is no word, number or string of ZorvelLang',
      \ ':4:11:E: Token too long: 30 characters, at most 29',
      \ ':5:1:E: Unable to build (nputs) statement: found the integer ''12'' where the string'
      \   . ' belongs; write it in double quotes',
      \ ':5:7:I: nputs wants a string; found the integer ''12'' where the string belongs',
      \ ':6:1:E: Cursor position out of range: the column 300 is not within 0 to 255',
      \ ':6:8:I: coordinates are 0 to 255, and the column given is 300',
      \ ':6:1:E: Compiler Error: the statement''s code cannot be written, because of the error'
      \   . ' at 6:1']
let s:nothingEntries = [
      \ 'nothing.zv:1:1:W: ''x'' starts no statement and is skipped [-Wunknown-word]',
      \ 'nothing.zv:0:0:E: Unable to parse program: no statement in the file could be built']
let s:missingEntries = ['missing.zv:0:0:E: Cannot open source file']

" File, makeprg ('' for the plugin's), the stand-in's arguments, entries.
let s:standInCases = [
      \ ['prog.zv', '', ['--brief', 'prog.zv'], map(copy(s:progEntries), '"prog.zv" . v:val')],
      \ ['prog.zv', s:withCarets, ['prog.zv'], map(copy(s:progEntries), '"prog.zv" . v:val')],
      \ ['my prog.zv', '', ['--brief', 'my prog.zv'],
      \  map(copy(s:progEntries), '"my prog.zv" . v:val')],
      \ ['nothing.zv', '', ['--brief', 'nothing.zv'], s:nothingEntries],
      \ ['nothing.zv', s:withCarets, ['nothing.zv'], s:nothingEntries],
      \ ['missing.zv', '', ['--brief', 'missing.zv'], s:missingEntries],
      \ ]

" File, makeprg, a pattern for each entry. The warning's wording is the
" checker's own; where it stands, and that it names the word and the keyword,
" is what the editor needs.
let s:typoPatterns = ['^typo\.zv:2:1:W: .*''nptus''.*''nputs''.* \[-Wunknown-word\]$',
      \ '^typo\.zv:3:10:E: Unknow Symbol\(: .*\)\?$']
let s:realCases = [
      \ ['typo.zv', '', s:typoPatterns],
      \ ['typo.zv', s:withCarets, s:typoPatterns],
      \ ['missing.zv', '', ['^missing\.zv:0:0:E: Cannot open source file\(: .*\)\?$']],
      \ ['wrong.zv', '', ['^wrong\.zv:2:1:E: Unable to build (gotoxy) statement\(: .*\)\?$',
      \                   '^wrong\.zv:2:10:I: gotoxy wants .*found the integer ''4''']],
      \ ]

function s:Entries() abort
  return map(getqflist(), 'printf("%s:%d:%d:%s: %s", bufname(v:val.bufnr), v:val.lnum,'
        \ . ' v:val.col, v:val.type, v:val.text)')
endfunction

" Runs :make on the file as a user would: the file open, the compiler set.
function s:Make(file, makeprg) abort
  execute 'edit ' . fnameescape(a:file)
  compiler zorvel
  if a:makeprg !=# ''
    let &l:makeprg = a:makeprg
  endif
  silent make!
  let entries = s:Entries()
  bwipeout!
  return entries
endfunction

function s:CheckStandIn() abort
  for [file, makeprg, arguments, entries] in s:standInCases
    call delete($ZORVEL_STAND_IN_LOG)
    call assert_equal(entries, s:Make(file, makeprg), file . ' ' . makeprg)
    call assert_equal(arguments, readfile($ZORVEL_STAND_IN_LOG), file . ' ' . makeprg)
  endfor
endfunction

function s:CheckReal() abort
  for [file, makeprg, patterns] in s:realCases
    let entries = s:Make(file, makeprg)
    call assert_equal(len(patterns), len(entries), string(entries))
    for index in range(min([len(patterns), len(entries)]))
      call assert_match(patterns[index], entries[index], file . ' ' . makeprg)
    endfor
  endfor
endfunction

try
  for [name, lines] in items(s:sources)
    call writefile(lines, name)
  endfor
  if $ZORVEL_CHECK_MODE ==# 'stand-in'
    call s:CheckStandIn()
  elseif $ZORVEL_CHECK_MODE ==# 'real'
    call s:CheckReal()
  else
    call add(v:errors, 'ZORVEL_CHECK_MODE is neither stand-in nor real')
  endif
catch
  call add(v:errors, v:throwpoint . ': ' . v:exception)
endtry
call writefile(empty(v:errors) ? ['ok'] : v:errors, $ZORVEL_RESULT)
qall!
