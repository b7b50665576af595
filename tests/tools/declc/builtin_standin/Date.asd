package {
  [native(cls="DateClass", instance="DateObject")]
  public final dynamic class Date {
    [native] public static function parse(s:*):Number;
    [native] public function getTime():Number;
    [API(661)] public function get timezoneOffset():Number;
    public function Date(year:* = undefined, month:* = undefined);
  }
}
