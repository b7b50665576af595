package {
  [native(cls="RegExpClass", instance="RegExpObject")]
  public dynamic class RegExp {
    [native] public function get source():String;
    [native] public function get lastIndex():int;
    [native] public function set lastIndex(i:int):void;
    [native] public function exec(s:String = ""):*;
    public function RegExp(pattern:* = undefined, options:* = undefined);
  }
}
