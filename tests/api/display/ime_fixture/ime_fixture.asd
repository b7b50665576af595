// The application block of the input-method tests: a text component written
// in script that takes part in composition. Its compiled methods
// (ime_fixture_compiled.cpp) log their calls and answer what the running
// test sets.

package imefix {

import sprax.geom.Rectangle;
import sprax.text.ime.CompositionAttributeRange;
import sprax.text.ime.IIMEClient;

public class Composer implements IIMEClient {
    [recipe(ctor)] public function Composer();
    public function updateComposition(text:String, attributes:Vector.<CompositionAttributeRange>, compositionStartIndex:int,
                                      compositionEndIndex:int):void;
    public function confirmComposition(text:String = null, preserveSelection:Boolean = false):void;
    public function getTextBounds(startIndex:int, endIndex:int):Rectangle;
    public function selectRange(anchorIndex:int, activeIndex:int):void;
    public function getTextInRange(startIndex:int, endIndex:int):String;
    public function get compositionStartIndex():int;
    public function get compositionEndIndex():int;
    public function get verticalTextLayout():Boolean;
    public function get selectionAnchorIndex():int;
    public function get selectionActiveIndex():int;
}

}
