// The RegExp class. Construction, exec and the field accessors are native
// (the object holds the source, flags and compiled pattern); test, the
// prototype functions and the constructor body are compiled.

package {

[native(cls="RegExpClass", instance="RegExpObject")]
[cinit(compiled)]
public dynamic class RegExp {
    public static const length:int = 1;

    [native] public function get source():String;
    [native] public function get global():Boolean;
    [native] public function get ignoreCase():Boolean;
    [native] public function get multiline():Boolean;
    [native] public function get dotall():Boolean;
    [native] public function get extended():Boolean;
    [native] public function get lastIndex():int;
    [native] public function set lastIndex(i:int):void;

    [native] AS3 function exec(s:String = ""):Object;
    AS3 function test(s:String = ""):Boolean;

    // All state is set natively before the body runs.
    [recipe(ctor)] public function RegExp(pattern:* = undefined, options:* = undefined);

    // Prototype functions.
    closure toString():String;
    closure exec(s:String = ""):Object;
    closure test(s:String = ""):Boolean;

    pool { slash = "/"; "i"; "m"; "s"; "x"; }
}

} // package
