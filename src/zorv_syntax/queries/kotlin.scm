[
  (line_comment)
  (block_comment)
  (shebang)
] @comment

[
  (string_literal)
  (multiline_string_literal)
  (character_literal)
] @string

(escape_sequence) @string.escape

(interpolation) @embedded

[
  (number_literal)
  (float_literal)
] @number

[
  (annotation)
  (file_annotation)
] @attribute

(label) @label

(user_type (identifier) @type)
(type_parameter (identifier) @type)
(class_declaration name: (identifier) @type)
(object_declaration name: (identifier) @type)
(type_alias type: (identifier) @type)

(enum_entry (identifier) @constant)

(function_declaration name: (identifier) @function)
(call_expression (identifier) @function)
(call_expression
  (navigation_expression (identifier) @function .))

(parameter (identifier) @variable.parameter)

(class_parameter (identifier) @property)

[
  (this_expression)
  (super_expression)
] @variable.builtin

[
  "abstract" "actual" "annotation" "as" "as?" "by" "catch" "class" "companion"
  "const" "constructor" "crossinline" "data" "do" "else" "enum" "expect"
  "external" "final" "finally" "for" "fun" "get" "if" "import" "in" "!in"
  "infix" "init" "inline" "inner" "interface" "internal" "is" "!is" "lateinit"
  "noinline" "object" "open" "operator" "out" "override" "package" "private"
  "protected" "public" "return" "return@" "sealed" "set" "suspend" "tailrec"
  "throw" "try" "typealias" "val" "value" "var" "vararg" "when" "where" "while"
] @keyword

[
  "!" "!!" "!=" "!==" "%" "%=" "&&" "*" "*=" "+" "++" "+=" "-" "--" "-=" "->"
  ".." "..<" "/" "/=" "::" "<" "<=" "=" "==" "===" ">" ">=" "?." "?:" "||"
] @operator

[ "(" ")" "[" "]" "{" "}" ] @punctuation.bracket

[ "." "," ";" ":" ] @punctuation.delimiter
